// Prints the text on the display's clipboard, as another application would read it, and exits:
//   clipboard_text
#include "tests/fixtures/ProbeLines.h"

#include <QClipboard>
#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    qv::test::say(QStringLiteral("clipboard ") + QGuiApplication::clipboard()->text());
    return 0;
}
