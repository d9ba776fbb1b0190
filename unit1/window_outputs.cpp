// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's outputs of the last run: Save Picture, Export
// Positions and Copy Picture, each through the one writer of its format.
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include "files/atomic_file.h"
#include "files/csv.h"
#include "unit1/unit1.h"

namespace {

const QString kPngFilter = QStringLiteral("PNG image (*.png)");
const QString kSvgFilter = QStringLiteral("SVG drawing (*.svg)");
const QString kCsvFilter = QStringLiteral("CSV positions (*.csv)");

// "PNG image (*.png)" -> "png"
QString filterSuffix(const QString &filter)
{
    return filter.section("*.", 1).chopped(1);
}

} // namespace

QString TForm1::chooseWithDialog(QWidget *parent, const QString &caption,
                                 const QString &suggestedPath, const QStringList &filters,
                                 QString *chosenFilter)
{
    QFileDialog dialog(parent, caption, suggestedPath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(*chosenFilter);
    // The dialog adds the filter's extension to a bare name itself, so that
    // it asks before replacing the file that name then means.
    dialog.setDefaultSuffix(filterSuffix(*chosenFilter));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &f) { dialog.setDefaultSuffix(filterSuffix(f)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

QString TForm1::suggestedName() const
{
    const QString when = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    if (m_lastRun && m_lastRun->geometry)
        return QStringLiteral("haftperlen-%1x%2-%3")
            .arg(m_lastRun->count)
            .arg(m_lastRun->radius)
            .arg(when);
    return QStringLiteral("haftperlen-entry%1-%2").arg(m_lastRun ? m_lastRun->entry : 0).arg(when);
}

QString TForm1::chooseOutput(const QString &caption, QStandardPaths::StandardLocation folder,
                             const QStringList &filters, QString *filter)
{
    if (lastRunDiscs().empty())
        return {};
    *filter = filters.first();
    const QString start =
        m_lastFolder.isEmpty() ? QStandardPaths::writableLocation(folder) : m_lastFolder;
    QString path = m_chooseFile(this, caption,
                                QDir(start).filePath(suggestedName() + "." + filterSuffix(*filter)),
                                filters, filter);
    if (path.isEmpty())
        return {};
    const QFileInfo chosen(path);
    m_lastFolder = chosen.absolutePath();
    if (chosen.suffix().isEmpty())
        path += "." + filterSuffix(filters.contains(*filter) ? *filter : filters.first());
    return path;
}

void TForm1::outputError(const QString &error)
{
    if (error.isEmpty())
        return;
    showMessage(QMessageBox::Warning, error);
    emit outputFailed(error);
}

void TForm1::savePicture()
{
    QString filter;
    const QString path = chooseOutput(tr("Save Picture"), QStandardPaths::PicturesLocation,
                                      {kPngFilter, kSvgFilter}, &filter);
    if (path.isEmpty())
        return;
    // The extension decides; one that is neither is refused rather than
    // given data of another format.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format != "png" && format != "svg") {
        outputError(tr("cannot save %1: a picture is saved as .png or .svg").arg(path));
        return;
    }
    // At the screen's pixels, as the window shows it; an SVG has no pixels.
    // A picture drawn smaller is the one of a window 2^level times as large
    // at 1 / 2^level of its pixels, and says so.
    const int level = lastRunLevel(size());
    QString name = lastRunName();
    if (level > 0)
        name += tr(", drawn at 1:%1").arg(1 << level);
    outputError(picture::savePicture(path, lastRunDiscs(), m_lastRun->radius,
                                     levelSize(size(), level), format, name,
                                     levelRatio(devicePixelRatioF(), level)));
}

void TForm1::exportPositions()
{
    QString filter;
    const QString path = chooseOutput(tr("Export Positions"), QStandardPaths::DocumentsLocation,
                                      {kCsvFilter}, &filter);
    if (path.isEmpty())
        return;
    // A double run's positions as grown, not as drawn.
    const std::string csv = m_lastRun->precisionDouble ? files::aggregateCsv(m_worker->discs64())
                                                       : files::aggregateCsv(lastRunDiscs());
    outputError(QString::fromLocal8Bit(
        files::writeFileAtomically(QFile::encodeName(path).toStdString(), csv)));
}

void TForm1::copyPicture()
{
    const QImage image = lastRunImage();
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
}
