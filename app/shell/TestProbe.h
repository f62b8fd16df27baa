// A probe through which an end-to-end test drives the running program from another process. It
// exists only in a developers' build and when the environment variable EKORVINA_TEST_PROBE
// names a socket path: it then listens there (a local socket only its user may open) and answers
// one JSON object per line.
//
// Requests ({"cmd": ..., ...}) and what they do:
//   ping                          the process id
//   webmodule                     loads the web module (readers, browser): whether it is there
//   windows                       the visible top-level windows
//   widgets [window]              every visible widget of the visible windows (or of one)
//   widget path                   one widget, by its path of object names ("frmMain/kvbLogin");
//                                 a list's current item and where it is (currentRect);
//                                 a path may skip levels: each name is looked up below the last
//   click path [x y] [button]     a mouse click at a point of the widget (its centre by default)
//   trigger path action           triggers an action found by object name below the widget
//   keys path|"" text             types text into the widget (the focus widget for "")
//   key path|"" key               one key by its name ("Tab", "Ctrl+F", "Return")
//   focus path                    gives the widget the keyboard focus (activating its window)
//   close path                    closes the widget's window
//   webtext path                  the text of the web page in the widget, as last read (each
//                                 request reads it again for the next)
//   screenshot path file          the window's pixels as the X server shows them, as PNG
//   report name                   a report registered by the program (AddReport)
// Commands that act run after the answer has been sent, so that a modal dialog they open does
// not hold the answer back. Answers are {"ok": true, ...} or {"ok": false, "error": text}.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QWidget;

class TTestProbe : public QObject
{
    Q_OBJECT

public:
    using TReport = std::function<QJsonValue(const QJsonObject& ARequest)>;

    static constexpr const char* EnvironmentVariable = "EKORVINA_TEST_PROBE";

    // The probe when the environment asks for one and it could listen; null otherwise.
    static TTestProbe* StartFromEnvironment(QObject* AParent = nullptr);

    explicit TTestProbe(QObject* AParent = nullptr);
    bool Listen(const QString& APath);
    QString ErrorString() const { return FError; }

    void AddReport(const QString& AName, TReport AReport);

    // One request as the socket would carry it; the answer object. Deferred actions are queued.
    QJsonObject Answer(const QJsonObject& ARequest);

    // The widget at a path of object names, or null.
    static QWidget* FindWidget(const QString& APath);
    // What the probe tells about one widget.
    static QJsonObject Describe(const QWidget* AWidget);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* ASocket);

    QLocalServer* FServer = nullptr;
    QString FError;
    QHash<QString, TReport> FReports;
    QHash<QString, QString> FWebText;
};
