// SPDX-License-Identifier: GPL-3.0-or-later
// The panels laid out on one page and drawn into a PNG or an SVG, and the
// file written whole.
#include "plots/plots.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>

#include "files/atomic_file.h"

namespace plots {

namespace {

constexpr double kPanelWidth = 620;
constexpr double kPanelHeight = 480;
constexpr double kPngScale = 2;  // a PNG sharp enough for a printed report
constexpr size_t kRowPanels = 4; // the most panels in one row

} // namespace

QString renderPlot(const QString &path, const Charts &charts, QByteArray &bytes,
                   const QString &description)
{
    const auto format = plotFormat(path.toStdString());
    if (!format)
        return "cannot write " + path + ": not a .png or .svg name";
    // More than kRowPanels panels in one row would make a strip too wide to
    // read: two rows, filled left to right.
    const size_t rows = charts.size() > kRowPanels ? 2 : 1;
    const size_t columns = std::max<size_t>((charts.size() + rows - 1) / rows, 1);
    const QSizeF size(kPanelWidth * columns, kPanelHeight * rows);
    QGraphicsScene scene(QRectF(QPointF(0, 0), size));
    scene.setBackgroundBrush(Qt::white);
    for (size_t i = 0; i < charts.size(); ++i) {
        scene.addItem(charts[i].get());
        charts[i]->setGeometry(QRectF(kPanelWidth * (i % columns), kPanelHeight * (i / columns),
                                      kPanelWidth, kPanelHeight));
        charts[i]->layout()->activate();
    }
    // The charts lay themselves out through posted events: deliver those of
    // the scene and its items only, so that a caller's other events (a
    // window's next run) are not handled inside the drawing.
    for (QGraphicsItem *item : scene.items())
        if (QGraphicsObject *object = item->toGraphicsObject())
            QCoreApplication::sendPostedEvents(object);
    QCoreApplication::sendPostedEvents(&scene);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool rendered = false;
    if (*format == Format::Png) {
        QImage image((size * kPngScale).toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(image.rect()), scene.sceneRect());
        painter.end();
        if (!description.isEmpty())
            image.setText("Description", description);
        rendered = image.save(&buffer, "PNG");
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size.toSize());
        svg.setViewBox(QRectF(QPointF(0, 0), size));
        svg.setTitle("Haftperlen measures");
        if (!description.isEmpty())
            svg.setDescription(description);
        svg.setResolution(96);
        QPainter painter;
        rendered = painter.begin(&svg);
        if (rendered) {
            scene.render(&painter, scene.sceneRect(), scene.sceneRect());
            rendered = painter.end();
        }
    }
    // The charts belong to the caller, not to the scene.
    for (const auto &chart : charts)
        scene.removeItem(chart.get());
    if (!rendered)
        return "cannot draw " + path;

    bytes = buffer.data();
    return {};
}

QString writePlot(const QString &path, const Charts &charts, const QString &description)
{
    QByteArray bytes;
    if (QString error = renderPlot(path, charts, bytes, description); !error.isEmpty())
        return error;
    return QString::fromLocal8Bit(files::writeFileAtomically(
        QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size())));
}

} // namespace plots
