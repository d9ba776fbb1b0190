// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for suites that need a QApplication: headless unless told otherwise.
// The headless screen is 1920 x 1080 logical pixels, as on the desktops the
// window is laid out for, at the scale QT_SCALE_FACTOR asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QTemporaryDir dir;
    if (platform.isEmpty() || platform == "offscreen") {
        bool ok = false;
        double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
        if (!ok || scale <= 0)
            scale = 1;
        const QString config = dir.filePath("screen.json");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, )"
                                      R"("width": %1, "height": %2, "logicalDpi": 96}]})")
                           .arg(qRound(1920 * scale))
                           .arg(qRound(1080 * scale))
                           .toUtf8()) < 0)
            return 2;
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
