// What a reader window asks of the main window: leaving the registry of open readers, opening
// another publication's detail and downloading its own publication again; and the registry itself,
// which the publication commands use to bring an open reader forward or to register a new one. The
// main window registers itself when it is created and unregisters before it goes; a reader that
// finds no host skips the call. Header-only, so that the main window can implement it without
// linking the readers. UI thread only.
#pragma once

class QObject;

class TReaderHost
{
public:
    virtual ~TReaderHost() = default;

    virtual void RemoveReader(QObject* AReader) = 0;
    // The open reader of a publication, or nullptr.
    virtual QObject* FindReader(int ABookID) const
    {
        (void)ABookID;
        return nullptr;
    }
    virtual void AddReader(QObject* AReader) { (void)AReader; }
    // True when the publication is stored locally; its detail then opens once the current event
    // has been handled.
    virtual bool OpenBookDetail(int ABookId) = 0;
    // Downloads a stored publication (a full version or a demo) again, as its download command
    // does, once the current event has been handled. False when it is not stored.
    virtual bool DownloadBookAgain(int ABookId)
    {
        (void)ABookId;
        return false;
    }

    static void Register(TReaderHost* AHost) { FCurrent = AHost; }
    // Only when AHost is the registered one.
    static void Unregister(TReaderHost* AHost)
    {
        if (FCurrent == AHost)
            FCurrent = nullptr;
    }
    static TReaderHost* Current() { return FCurrent; }

private:
    static inline TReaderHost* FCurrent = nullptr;
};
