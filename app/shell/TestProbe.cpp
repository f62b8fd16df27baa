/*
 * Serves the test probe, a local socket server that reads newline-separated JSON requests and
 * answers each with one compact JSON line. OnNewConnection wires each socket to OnReadyRead, which
 * parses the lines and hands each object to Answer. Answer finds a widget by path through
 * FindWidget and FindBelow, reports it through Describe, and queues clicks, keys, triggers and
 * closes on a zero-delay timer so the reply is written first. Reports registered with AddReport,
 * and the last page text read for each path, are kept in the probe between requests.
 */
#include "app/shell/TestProbe.h"

#include "app/core/AppConfig.h"
#include "app/shell/WebModule.h"
#include "ui/controls/KvButton2.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

namespace {

// Longest request line read at once, 1 << 20 = 1048576 bytes; a socket holding more than this
// without a complete line is dropped in OnReadyRead.
constexpr qint64 MaxLine = 1 << 20;

// The error answer that every failing command returns.
QJsonObject Fail(const QString& AError)
{
    return QJsonObject{{"ok", false}, {"error", AError}};
}

QJsonObject RectJson(const QRect& ARect)
{
    return QJsonObject{
        {"x", ARect.x()}, {"y", ARect.y()}, {"w", ARect.width()}, {"h", ARect.height()}};
}

// Builds the slash-separated path from the top-level window down to AWidget, using '@' plus the
// class name for an unnamed widget, e.g. "frmMain/@QWidget/kvbLogin". Because Matches accepts
// '@Class' segments, such a path can be passed straight back to FindWidget.
QString PathOf(const QWidget* AWidget)
{
    QStringList parts;
    for (const QWidget* w = AWidget; w; w = w->parentWidget())
        parts.prepend(w->objectName().isEmpty() ? QLatin1Char('@') + w->metaObject()->className()
                                                : w->objectName());
    return parts.join(QLatin1Char('/'));
}

// A segment names an object, or, after '@', a class the widget inherits.
bool Matches(const QObject* AObject, const QString& ASegment)
{
    // The class test uses QObject::inherits, so "@QLabel" also matches a subclass of QLabel.
    if (ASegment.startsWith(QLatin1Char('@')))
        return AObject->inherits(ASegment.mid(1).toLatin1().constData());
    return AObject->objectName() == ASegment;
}

// Returns the first visible match in breadth-first order, so a visible widget deeper down wins
// over a hidden one nearer the root. Only when no match is visible does the first hidden match
// come back, and null when nothing matches.
QWidget* FindBelow(QWidget* ARoot, const QString& ASegment)
{
    QWidget* hidden = nullptr;
    // Breadth first, visible widgets first: the nearest match is the intended one.
    QList<QWidget*> level{ARoot};
    while (!level.isEmpty()) {
        QList<QWidget*> next;
        for (QWidget* parent : std::as_const(level))
            for (QObject* child : parent->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                if (!w)
                    continue;
                if (Matches(w, ASegment)) {
                    if (w->isVisible())
                        return w;
                    if (!hidden)
                        hidden = w;
                }
                next.append(w);
            }
        level = next;
    }
    return hidden;
}

// The casts are tried in order, with TKvButton2 before the QAbstractButton case so its DisplayText
// is used. Any other widget falls back to its "text" property, or to an empty string.
QString TextOf(const QWidget* AWidget)
{
    if (auto* b = qobject_cast<const TKvButton2*>(AWidget))
        return b->DisplayText();
    if (auto* l = qobject_cast<const QLabel*>(AWidget))
        return l->text();
    // A field in any non-normal echo mode reports one '*' per character, so a test can check the
    // length without seeing the content.
    if (auto* e = qobject_cast<const QLineEdit*>(AWidget))
        return e->echoMode() == QLineEdit::Normal ? e->text() : QString(e->text().size(), '*');
    if (auto* b = qobject_cast<const QAbstractButton*>(AWidget))
        return b->text();
    if (auto* c = qobject_cast<const QComboBox*>(AWidget))
        return c->currentText();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(AWidget))
        return t->toPlainText();
    const QVariant text = AWidget->property("text");
    return text.canConvert<QString>() ? text.toString() : QString();
}

// Lists only the actions attached directly to the widget, with shortcuts in PortableText form such
// as "Ctrl+F".
QJsonArray ActionsOf(const QWidget* AWidget)
{
    QJsonArray list;
    for (const QAction* a : AWidget->actions())
        list.append(QJsonObject{{"objectName", a->objectName()},
                                {"text", a->text()},
                                {"separator", a->isSeparator()},
                                {"enabled", a->isEnabled()},
                                {"visible", a->isVisible()},
                                {"shortcut", a->shortcut().toString(QKeySequence::PortableText)}});
    return list;
}

// Depth first, parent before children. Hidden children and child windows are skipped together with
// their whole subtree; the windows are listed separately through VisibleWindows.
void CollectVisible(QWidget* AWidget, QJsonArray& AList)
{
    AList.append(TTestProbe::Describe(AWidget));
    for (QObject* child : AWidget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isVisible() && !w->isWindow())
            CollectVisible(w, AList);
    }
}

QList<QWidget*> VisibleWindows()
{
    QList<QWidget*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            list.append(w);
    return list;
}

// Sends press, release and, for the right button, a context-menu event, all synchronously. The
// QPointer stops the sequence if a handler destroyed the widget, for example a click that closes
// its own dialog.
void SendClick(QWidget* AWidget, const QPointF& ALocal, Qt::MouseButton AButton)
{
    QPointer<QWidget> target(AWidget);
    const QPointF global = AWidget->mapToGlobal(ALocal);
    QMouseEvent press(QEvent::MouseButtonPress, ALocal, ALocal, global, AButton, AButton,
                      Qt::NoModifier);
    QApplication::sendEvent(AWidget, &press);
    if (!target)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, ALocal, ALocal, global, AButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(AWidget, &release);
    if (target && AButton == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, ALocal.toPoint(), global.toPoint());
        QApplication::sendEvent(AWidget, &menu);
    }
}

// Press then release; the release is skipped when the press destroyed the widget.
void SendKey(QWidget* AWidget, int AKey, Qt::KeyboardModifiers AModifiers, const QString& AText)
{
    QPointer<QWidget> target(AWidget);
    QKeyEvent press(QEvent::KeyPress, AKey, AModifiers, AText);
    QApplication::sendEvent(AWidget, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, AKey, AModifiers, AText);
    QApplication::sendEvent(AWidget, &release);
}

// Gives the text a real keyboard would attach to the key, so widgets that read QKeyEvent::text
// react as they would to typing. With Ctrl, Alt or Meta held there is no text.
QString KeyText(int AKey, Qt::KeyboardModifiers AModifiers)
{
    if (AModifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    switch (AKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_Escape:
        return QString(QChar(0x1b));
    case Qt::Key_Backspace:
        return QString(QChar(0x08));
    default:
        break;
    }
    // Qt's key codes for printable ASCII equal their character codes, with letters in upper case.
    // So Key_A alone gives "a" and with Shift gives "A"; all other keys yield empty text.
    if (AKey >= 0x20 && AKey < 0x7f) {
        const QChar c(AKey);
        return (AModifiers & Qt::ShiftModifier) ? QString(c.toUpper()) : QString(c.toLower());
    }
    return {};
}

} // namespace

// The path comes from TAppConfig, and an empty one means no probe. If Listen fails, the warning is
// logged and the probe deleted, so the caller gets either a listening probe or null.
TTestProbe* TTestProbe::StartFromEnvironment(QObject* AParent)
{
    // Never in a users' build: the probe drives the whole program.
    const QString path = TAppConfig::TestProbePath();
    if (path.isEmpty())
        return nullptr;
    auto* probe = new TTestProbe(AParent);
    if (!probe->Listen(path)) {
        qWarning("test probe: %s", qPrintable(probe->ErrorString()));
        delete probe;
        return nullptr;
    }
    return probe;
}

TTestProbe::TTestProbe(QObject* AParent) : QObject(AParent), FServer(new QLocalServer(this))
{
    // UserAccessOption limits access to the socket to the current user.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TTestProbe::OnNewConnection);
}

bool TTestProbe::Listen(const QString& APath)
{
    // A path already in use is left alone: it may be another probe's (listening with access
    // options would replace it).
    if (QFileInfo::exists(APath) || QFileInfo(APath).isSymLink()) {
        FError = APath + QStringLiteral(" exists");
        return false;
    }
    // FError keeps the last failure for ErrorString; a later success does not clear it.
    if (!FServer->listen(APath)) {
        FError = FServer->errorString();
        return false;
    }
    return true;
}

// A report added under an existing name replaces the earlier one. Answer calls it with the whole
// request and puts its value under "report".
void TTestProbe::AddReport(const QString& AName, TReport AReport)
{
    FReports.insert(AName, std::move(AReport));
}

void TTestProbe::OnNewConnection()
{
    // Takes every pending connection in one go. Each socket deletes itself after disconnecting,
    // and the lambda captures it so OnReadyRead knows which socket to answer.
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    }
}

void TTestProbe::OnReadyRead(QLocalSocket* ASocket)
{
    // Only complete lines are handled; a partial line stays buffered until its newline arrives.
    // Blank lines get no answer, and every other line gets exactly one answer line, in request
    // order.
    while (ASocket->canReadLine()) {
        const QByteArray line = ASocket->readLine(MaxLine).trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Malformed JSON also yields a non-object document, so it gets the same "not a JSON
        // object" error.
        const QJsonObject answer =
            doc.isObject() ? Answer(doc.object()) : Fail(QStringLiteral("not a JSON object"));
        ASocket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    }
    // A line that grows past MaxLine without a newline would otherwise be buffered without limit,
    // so the connection is cut instead.
    if (ASocket->bytesAvailable() > MaxLine)
        ASocket->abort();
}

// The first segment is matched only against top-level widgets, a visible one preferred, else the
// first hidden one. Each further segment is searched anywhere below the widget found so far, so
// "frmMain/kvbLogin" needs no intermediate names. A segment with no match, an empty path or a path
// of only slashes gives null.
QWidget* TTestProbe::FindWidget(const QString& APath)
{
    const QStringList parts = APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    QWidget* current = nullptr;
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!Matches(w, parts.first()))
            continue;
        if (w->isVisible()) {
            current = w;
            break;
        }
        if (!hidden)
            hidden = w;
    }
    if (!current)
        current = hidden;
    for (int i = 1; current && i < parts.size(); ++i)
        current = FindBelow(current, parts[i]);
    return current;
}

QJsonObject TTestProbe::Describe(const QWidget* AWidget)
{
    QJsonObject o;
    o["path"] = PathOf(AWidget);
    o["class"] = QString::fromLatin1(AWidget->metaObject()->className());
    o["objectName"] = AWidget->objectName();
    // An accessible name set on the widget wins; otherwise the accessibility interface supplies
    // one. The role stays 0 when there is no interface.
    QString name = AWidget->accessibleName();
    int role = 0;
    if (QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(const_cast<QWidget*>(AWidget))) {
        if (name.isEmpty())
            name = a->text(QAccessible::Name);
        role = int(a->role());
    }
    o["accessibleName"] = name;
    o["accessibleRole"] = role;
    o["text"] = TextOf(AWidget);
    o["enabled"] = AWidget->isEnabled();
    o["visible"] = AWidget->isVisible();
    o["focus"] = AWidget->hasFocus();
    o["tabFocus"] = bool(AWidget->focusPolicy() & Qt::TabFocus);
    // The widget's global top-left plus its size, so widgets in different windows can be compared;
    // frameGeometry further down adds the window frame for windows.
    o["geometry"] = RectJson(QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size()));
    // Geometry is in the program's own pixels; the X server counts this many per one.
    o["devicePixelRatio"] = AWidget->devicePixelRatioF();
    if (auto* b = qobject_cast<const TKvButton2*>(AWidget))
        o["pressed"] = b->IsPressed();
    if (auto* b = qobject_cast<const QAbstractButton*>(AWidget))
        o["checked"] = b->isChecked();
    if (AWidget->isWindow()) {
        o["windowTitle"] = AWidget->windowTitle();
        o["active"] = AWidget->isActiveWindow();
        o["modal"] = AWidget->isModal();
        o["minimized"] = AWidget->isMinimized();
        o["frameGeometry"] = RectJson(AWidget->frameGeometry());
        o["winId"] = QString::number(AWidget->internalWinId());
        if (const QScreen* screen = AWidget->screen())
            o["availableGeometry"] = RectJson(screen->availableGeometry());
    }
    // Present only for widgets that define a "pictureShown" property; others omit the key.
    if (const QVariant shown = AWidget->property("pictureShown"); shown.isValid())
        o["pictureShown"] = shown.toBool();
    if (!AWidget->actions().isEmpty())
        o["actions"] = ActionsOf(AWidget);
    // For an item view, reports the current index's display text and row. With no current item the
    // row is -1, and currentRect is added only when the visual rectangle is valid.
    if (auto* view = qobject_cast<const QAbstractItemView*>(AWidget)) {
        if (QAbstractItemModel* model = view->model()) {
            o["rows"] = model->rowCount();
            o["current"] = view->currentIndex().data().toString();
            o["currentRow"] = view->currentIndex().row();
            // Where the current item is on the screen, for a click on it.
            const QRect item = view->visualRect(view->currentIndex());
            if (item.isValid())
                o["currentRect"] =
                    RectJson(QRect(view->viewport()->mapToGlobal(item.topLeft()), item.size()));
        }
    }
    return o;
}

// Commands that need no widget are handled first; then the widget is looked up once, and the
// per-widget commands follow, with anything else an unknown command. Commands that change the
// interface only queue their work, so "ok" means the request was accepted, not that it took
// effect.
QJsonObject TTestProbe::Answer(const QJsonObject& ARequest)
{
    const QString cmd = ARequest.value("cmd").toString();
    const QString path = ARequest.value("path").toString();
    QJsonObject ok{{"ok", true}};

    if (cmd == QLatin1String("ping")) {
        // The process id lets a test match the probe to the process it started.
        ok["pid"] = qint64(getpid());
        return ok;
    }
    if (cmd == QLatin1String("webmodule")) {
        ok["loaded"] = TWebModule::Load();
        return ok;
    }
    if (cmd == QLatin1String("windows")) {
        QJsonArray list;
        for (QWidget* w : VisibleWindows())
            list.append(Describe(w));
        ok["windows"] = list;
        if (QWidget* active = QApplication::activeWindow())
            ok["activeWindow"] = PathOf(active);
        if (QWidget* focus = QApplication::focusWidget())
            ok["focusWidget"] = PathOf(focus);
        return ok;
    }
    if (cmd == QLatin1String("widgets")) {
        const QString window = ARequest.value("window").toString();
        QJsonArray list;
        for (QWidget* w : VisibleWindows())
            if (window.isEmpty() || Matches(w, window))
                CollectVisible(w, list);
        ok["widgets"] = list;
        return ok;
    }
    if (cmd == QLatin1String("report")) {
        const QString name = ARequest.value("name").toString();
        if (!FReports.contains(name))
            return Fail(QStringLiteral("no report ") + name);
        // The report function runs synchronously here and may read any other field of the request.
        ok["report"] = FReports.value(name)(ARequest);
        return ok;
    }
    // Without a path, screenshot grabs the whole primary screen; with a path it falls through to
    // the per-window version further down.
    if (cmd == QLatin1String("screenshot") && path.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QString file = ARequest.value("file").toString();
        if (!screen || file.isEmpty() || !screen->grabWindow(0).save(file, "PNG"))
            return Fail(QStringLiteral("cannot save ") + file);
        return ok;
    }

    // Commands on one widget (the focus widget for keys with an empty path).
    QWidget* widget = nullptr;
    // For keys and key with an empty path, the target is whatever has focus when the request
    // arrives, not when the keys are sent.
    if (path.isEmpty() && (cmd == QLatin1String("keys") || cmd == QLatin1String("key")))
        widget = QApplication::focusWidget();
    else
        widget = FindWidget(path);
    if (!widget)
        return Fail(QStringLiteral("no widget ") + path);
    // Each deferred lambda captures this guard and does nothing if the widget was destroyed before
    // the timer fired.
    QPointer<QWidget> target(widget);

    if (cmd == QLatin1String("widget")) {
        ok["widget"] = Describe(widget);
        return ok;
    }
    if (cmd == QLatin1String("screenshot")) {
        const QString file = ARequest.value("file").toString();
        QWidget* window = widget->window();
        QScreen* screen = window->screen();
        if (!screen || file.isEmpty())
            return Fail(QStringLiteral("no screen or file"));
        // The X server's pixels: what the user sees, web content and popups included.
        const QRect r = window->frameGeometry();
        // grabWindow(0, ...) grabs the desktop at the frame's screen coordinates, so whatever lies
        // over the window, popups included, appears in the image.
        if (!screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(file, "PNG"))
            return Fail(QStringLiteral("cannot save ") + file);
        return ok;
    }
    if (cmd == QLatin1String("click")) {
        // The state is checked now, not when the click is sent, and may have changed by then.
        if (!widget->isVisible() || !widget->isEnabled())
            return Fail(QStringLiteral("not visible and enabled: ") + path);
        // x and y are in widget coordinates; when x is given, a missing y reads as 0. Any button
        // other than "right" is the left button.
        QPointF at = QRectF(widget->rect()).center();
        if (ARequest.contains("x"))
            at = QPointF(ARequest.value("x").toDouble(), ARequest.value("y").toDouble());
        const Qt::MouseButton button =
            ARequest.value("button").toString() == "right" ? Qt::RightButton : Qt::LeftButton;
        QTimer::singleShot(0, widget, [target, at, button] {
            if (target)
                SendClick(target, at, button);
        });
        return ok;
    }
    if (cmd == QLatin1String("trigger")) {
        const QString name = ARequest.value("action").toString();
        QAction* action = nullptr;
        // Among the widget's own actions, the last one whose object name or text equals the name
        // wins. Only if none does is a descendant QAction searched by object name.
        for (QAction* a : widget->actions())
            if (a->objectName() == name || a->text() == name)
                action = a;
        if (!action)
            action = widget->findChild<QAction*>(name);
        if (!action || !action->isEnabled())
            return Fail(QStringLiteral("no enabled action ") + name);
        QPointer<QAction> guarded(action);
        QTimer::singleShot(0, widget, [guarded, target] {
            if (!guarded)
                return;
            // A menu closes as it would after a click on the item.
            if (auto* menu = qobject_cast<QMenu*>(target.data()))
                menu->hide();
            guarded->trigger();
        });
        return ok;
    }
    if (cmd == QLatin1String("keys")) {
        const QString text = ARequest.value("text").toString();
        // Each character is sent as its own press and release, with key code 0 and the character
        // as text. Typing stops if the widget dies partway through.
        QTimer::singleShot(0, widget, [target, text] {
            for (const QChar c : text) {
                if (!target)
                    return;
                SendKey(target, 0, Qt::NoModifier, QString(c));
            }
        });
        return ok;
    }
    if (cmd == QLatin1String("key")) {
        const QKeySequence seq =
            QKeySequence::fromString(ARequest.value("key").toString(), QKeySequence::PortableText);
        if (seq.isEmpty())
            return Fail(QStringLiteral("no key ") + ARequest.value("key").toString());
        // Only the first key of a sequence is sent, so "Ctrl+F, Ctrl+G" sends just Ctrl+F.
        const QKeyCombination combo = seq[0];
        QTimer::singleShot(0, widget, [target, combo] {
            if (target)
                SendKey(target, combo.key(), combo.keyboardModifiers(),
                        KeyText(combo.key(), combo.keyboardModifiers()));
        });
        return ok;
    }
    if (cmd == QLatin1String("webtext")) {
        // The page's text as last read; each request reads it anew for the next one.
        QString url;
        QPointer<TTestProbe> self(this);
        const auto& read = TWebModule::Hooks().ReadPageText;
        // ReadPageText fills url at once and hands the text to the callback, which may run later.
        // The answer therefore carries text stored by an earlier read, or empty on the first
        // request for this path. The guard keeps a late callback from writing into a destroyed
        // probe.
        if (!read || !read(widget, &url, [self, path](const QString& AText) {
                if (self)
                    self->FWebText.insert(path, AText);
            }))
            return Fail(QStringLiteral("no web page in ") + path);
        ok["url"] = url;
        ok["text"] = FWebText.value(path);
        return ok;
    }
    // Runs synchronously, so the answer tells whether focus actually landed.
    if (cmd == QLatin1String("focus")) {
        widget->window()->raise();
        widget->window()->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        ok["focus"] = widget->hasFocus();
        return ok;
    }
    if (cmd == QLatin1String("close")) {
        // Closes the whole window that holds the widget, not the widget itself.
        QTimer::singleShot(0, widget, [target] {
            if (target)
                target->window()->close();
        });
        return ok;
    }
    return Fail(QStringLiteral("unknown command ") + cmd);
}
