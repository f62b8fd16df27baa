// The body of a popover: a rounded panel with a small arrow on its top edge that points at the
// control the popover belongs to. The arrow occupies the top CalloutLength units; children go
// below it (the contents margins start with that top padding).
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class TCalloutPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TCalloutPanel(QWidget* AParent = nullptr);

    // 0 centres the arrow; a positive offset is the arrow's distance from the left edge, a
    // negative one from the right edge.
    qreal CalloutOffset() const { return FCalloutOffset; }
    void SetCalloutOffset(qreal AValue);
    qreal CalloutWidth() const { return FCalloutWidth; }
    void SetCalloutWidth(qreal AValue);
    qreal CalloutLength() const { return FCalloutLength; }
    void SetCalloutLength(qreal AValue);
    qreal Radius() const { return FRadius; }
    void SetRadius(qreal AValue);
    QColor FillColor() const { return FFillColor; }
    void SetFillColor(const QColor& AValue);
    QColor StrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(const QColor& AValue);

    // The arrow's left edge in the panel's coordinates.
    qreal CalloutLeft() const;
    // The panel's outline with its arrow, in the panel's coordinates; AInset moves it inwards.
    QPainterPath Outline(qreal AInset = 0) const;

signals:
    // The outline changed: size, arrow or corners.
    void OutlineChanged();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    qreal FCalloutOffset = 0;
    qreal FCalloutWidth = 23;
    qreal FCalloutLength = 11;
    qreal FRadius = 6;
    QColor FFillColor = QColor(0xFF, 0xFF, 0xFF);
    QColor FStrokeColor = QColor(0xB4, 0xB4, 0xB4);
};
