#pragma once

#include <QString>

// Stands in for a status label nobody shows: a status text set here only reaches the debug log.
class InClassStatusSink {
public:
    const QString &stringValue() const { return stringValue_; }
    void setStringValue(const QString &text);

private:
    QString stringValue_;
};
