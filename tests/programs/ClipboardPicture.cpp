// Holds a PNG picture on the X clipboard, as a screenshot tool leaves it, until it is terminated.
// Usage: clipboard_picture PATH. Prints "clipboard-picture: ready" once it owns the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), file.readAll());
    QGuiApplication::clipboard()->setMimeData(data);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::printf("clipboard-picture: ready\n");
    std::fflush(stdout);
    return app.exec();
}
