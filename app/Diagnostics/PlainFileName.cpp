/*
 * Judges a name by its text alone and never touches the disk.
 */
#include "app/Diagnostics/PlainFileName.h"

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}
