/*
 * Saves a window's geometry to an INI section and decides how to show it again, with no widgets
 * involved. Read loads a section through TdmMain. Decide checks the saved rectangle against the
 * displays attached now and returns a placement. Fit shrinks and moves a client rectangle so that
 * it and its frame lie inside a screen's free area. Write stores the position and size only for a
 * normal window.
 */
#include "store/FormGeometry.h"

#include "store/DmMain.h"

#include <algorithm>
#include <limits>

namespace {

// Squared distance from the point to the rectangle's nearest pixel, and 0 inside it; right() and
// bottom() are the last pixels inside. For example, point (0,0) and a rectangle at left 10, top 5
// give 10² + 5² = 125.
qint64 DistanceSquared(const QPoint& APoint, const QRect& ARect)
{
    const qint64 dx = APoint.x() < ARect.left()    ? ARect.left() - APoint.x()
                      : APoint.x() > ARect.right() ? APoint.x() - ARect.right()
                                                   : 0;
    const qint64 dy = APoint.y() < ARect.top()      ? ARect.top() - APoint.y()
                      : APoint.y() > ARect.bottom() ? APoint.y() - ARect.bottom()
                                                    : 0;
    return dx * dx + dy * dy;
}

} // namespace

TFormGeometry::TPlacement TFormGeometry::Decide(const TFormGeometry& ASaved,
                                                const QList<QRect>& ADisplays)
{
    TPlacement placement;
    // A window of no size cannot be shown where it was.
    if (ASaved.State < 0 || ASaved.Width <= 0 || ASaved.Height <= 0 || ADisplays.isEmpty())
        return placement;
    const QPoint p1(ASaved.Left, ASaved.Top);
    // Summed in 64 bits, so a Left or Width near the int limit cannot wrap around; a corner beyond
    // that limit is not restored.
    const qint64 right = qint64(ASaved.Left) + ASaved.Width;
    const qint64 bottom = qint64(ASaved.Top) + ASaved.Height;
    if (right > std::numeric_limits<int>::max() || bottom > std::numeric_limits<int>::max())
        return placement;
    const QPoint p2{int(right), int(bottom)};

    const QRect* display = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    // The first display holding the top-left corner wins at once. Otherwise the nearest one wins,
    // and on equal distances the earlier display is kept.
    for (const QRect& d : ADisplays) {
        if (d.contains(p1)) {
            display = &d;
            break;
        }
        const qint64 distance = DistanceSquared(p1, d);
        if (distance < best) {
            best = distance;
            display = &d;
        }
    }
    // QRect::contains treats left + width as outside: a corner on the edge does not fit.
    if (!display->contains(p1) || !display->contains(p2))
        return placement;
    placement.Restore = true;
    placement.Rect = QRect(ASaved.Left, ASaved.Top, ASaved.Width, ASaved.Height);
    // Any other stored value, such as 3, is shown as a normal window.
    placement.State = ASaved.State == StateMinimized || ASaved.State == StateMaximized
                          ? ASaved.State
                          : StateNormal;
    return placement;
}

QRect TFormGeometry::Fit(const QRect& AClient, const QMargins& AFrame, const QRect& AAvailable)
{
    if (AAvailable.isEmpty())
        return AClient;
    // For example, available area (0,0,1920,1080) with 8-pixel frame margins leaves room
    // (8,8,1904,1064). A client 2000 wide is clamped to 1904, and its left becomes max(8,
    // min(left, 8)) = 8.
    const QRect room = AAvailable.marginsRemoved(AFrame);
    // The lower bound of 1 keeps the size valid even when the frame is larger than the available
    // area.
    const QSize size(std::clamp(AClient.width(), 1, std::max(1, room.width())),
                     std::clamp(AClient.height(), 1, std::max(1, room.height())));
    // The left and top edges win over the right and bottom ones: the title bar stays reachable.
    const int left =
        std::max(room.left(), std::min(AClient.left(), room.left() + room.width() - size.width()));
    const int top =
        std::max(room.top(), std::min(AClient.top(), room.top() + room.height() - size.height()));
    return QRect(QPoint(left, top), size);
}

TFormGeometry TFormGeometry::Read(TdmMain& ADm, const QString& ASection, const QRect& ACurrent)
{
    TFormGeometry g;
    // Defaults to -1 when the section was never written, so no other key is read and Decide leaves
    // the placement to the window system.
    g.State = ADm.ReadIniInt(ASection, QStringLiteral("State"), -1);
    if (g.State < 0)
        return g;
    g.Left = ADm.ReadIniInt(ASection, QStringLiteral("Left"), ACurrent.left());
    g.Top = ADm.ReadIniInt(ASection, QStringLiteral("Top"), ACurrent.top());
    g.Width = ADm.ReadIniInt(ASection, QStringLiteral("Width"), ACurrent.width());
    g.Height = ADm.ReadIniInt(ASection, QStringLiteral("Height"), ACurrent.height());
    return g;
}

void TFormGeometry::Write(TdmMain& ADm, const QString& ASection, const QRect& AGeometry, int AState)
{
    if (AState == StateNormal) {
        ADm.WriteIniInt(ASection, QStringLiteral("Left"), AGeometry.left());
        ADm.WriteIniInt(ASection, QStringLiteral("Top"), AGeometry.top());
        ADm.WriteIniInt(ASection, QStringLiteral("Width"), AGeometry.width());
        ADm.WriteIniInt(ASection, QStringLiteral("Height"), AGeometry.height());
    }
    ADm.WriteIniInt(ASection, QStringLiteral("State"), AState);
}
