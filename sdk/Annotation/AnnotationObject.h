#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include <variant>
#include <vector>

// One object of an annotation canvas. Positions are normalised to the shared picture (0...1,
// top-left origin, y downwards); widths are fractions of the picture width, text sizes of its height.

struct AnnotationPen {
    QString id;
    std::vector<QPointF> points;
    QColor color;
    double widthFraction = 0.01;
    bool operator==(const AnnotationPen &) const = default;
};

struct AnnotationShape {
    QString id;
    // "rect", "ellipse", "line" or "arrow".
    QString kind;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    QColor color;
    double widthFraction = 0.01;
    bool operator==(const AnnotationShape &) const = default;
};

struct AnnotationText {
    QString id;
    double x = 0, y = 0;
    QString text;
    double fontSizeFraction = 0.04;
    QColor color;
    bool operator==(const AnnotationText &) const = default;
};

using AnnotationObject = std::variant<AnnotationPen, AnnotationShape, AnnotationText>;

inline const QString &annotationObjectId(const AnnotationObject &object)
{
    return std::visit([](const auto &o) -> const QString & { return o.id; }, object);
}
