// A self-drawn button: a rounded rectangle, an optional tinted icon and a centred, word-wrapped
// text, each coloured for the normal, pressed and hovered state. With a group name it toggles
// (alone in its group) or acts as a radio button among the TKvButton2 of the same window.
#pragma once

#include "ui/controls/KvB2ColorSettingsObj.h"
#include "ui/controls/KvB2IconLayout.h"

#include <QImage>
#include <QWidget>

class TKvButton2 : public QWidget
{
    Q_OBJECT

public:
    explicit TKvButton2(QWidget* AParent = nullptr);
    ~TKvButton2() override;

    TKvB2ColorSettingsObj& ColorSettings() { return FColorSettings; }
    const TKvB2ColorSettingsObj& ColorSettings() const { return FColorSettings; }
    // Copies the colours and fonts of AValue.
    void SetColorSettings(const TKvB2ColorSettingsObj& AValue);
    void SetUpColors(const TKvB2ColorSettings& AColors);

    // The text as set; with AutoTranslate it is shown translated.
    QString Text() const { return FText; }
    void SetText(const QString& AValue);
    QString DisplayText() const;
    bool AutoTranslate() const { return FAutoTranslate; }
    void SetAutoTranslate(bool AValue);

    // Setting an icon also sets the icon size to half its pixel size (icons are made at twice
    // the drawn size); set IconWidth and IconHeight afterwards to draw it otherwise.
    QImage Icon() const { return FIcon; }
    void SetIcon(const QImage& AValue);
    bool IconTint() const { return FIconTint; }
    void SetIconTint(bool AValue);
    qreal IconWidth() const { return FIconWidth; }
    void SetIconWidth(qreal AValue);
    qreal IconHeight() const { return FIconHeight; }
    void SetIconHeight(qreal AValue);
    TKvB2IconPosition IconPosition() const { return FIconPosition; }
    void SetIconPosition(TKvB2IconPosition AValue);
    qreal Radius() const { return FRadius; }
    void SetRadius(qreal AValue);

    bool IsPressed() const { return FIsPressed; }
    void SetIsPressed(bool AValue);
    QString GroupName() const { return FGroupName; }
    void SetGroupName(const QString& AValue);
    // Whether the button shows its hover look under the mouse.
    bool Hover() const { return FHover; }
    void SetHover(bool AValue);
    bool IsHovered() const { return FIsHovered; }
    void SetIsHovered(bool AValue);

    // Buttons of this window in the same group (letter case ignored), this one included.
    int GroupCount() const;
    void UnpressGroup();

    // A user's click: updates the toggle or group state, then emits Clicked. Does nothing
    // while the button is disabled.
    void Click();

    TKvB2IconAndTextRects CalcIconAndTextRects() const;
    // Gives every pixel the colour's red, green and blue and keeps its own alpha.
    static void ApplyIconTint(QImage& ABitmap, TKvColor AColor);

    QSize sizeHint() const override;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    QList<TKvButton2*> GroupMembers() const;
    void IconChanged();
    void TextChanged();

    TKvB2ColorSettingsObj FColorSettings;
    qreal FRadius = 6;
    bool FIsHovered = false;
    bool FIsPressed = false;
    QString FText;
    QImage FIcon;
    bool FIconTint = false;
    qreal FIconHeight = 0;
    qreal FIconWidth = 0;
    TKvB2IconPosition FIconPosition = TKvB2IconPosition::kvb2ipLeft;
    QString FGroupName;
    bool FHover = false;
    bool FAutoTranslate = true;
    bool FMouseDown = false;
    bool FSpaceDown = false;
    bool FKeyboardFocus = false;
};
