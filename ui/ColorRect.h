// A filled rectangle with an optional one-pixel stroke along one side: the main window's bars.
#pragma once

#include <QColor>
#include <QWidget>

class TColorRect : public QWidget
{
    Q_OBJECT

public:
    explicit TColorRect(QWidget* AParent = nullptr);

    void SetFill(QColor AColor);
    // Which side carries the stroke (Qt::TopEdge or Qt::BottomEdge); none when not set.
    void SetStroke(QColor AColor, Qt::Edge ASide);
    QColor Fill() const { return FFill; }
    QColor Stroke() const { return FStroke; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QColor FFill = Qt::transparent;
    QColor FStroke = Qt::transparent;
    Qt::Edge FSide = Qt::BottomEdge;
};
