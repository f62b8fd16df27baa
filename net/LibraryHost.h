// The main window's side of the background jobs: what a job asks of the window when it is done.
// The window registers itself when it is created and unregisters when it goes; every member is
// called on the UI thread only, and a job that finds no host registered skips the call.
#pragma once

#include <QString>

class TLibraryHost
{
public:
    virtual ~TLibraryHost();

    // Rebuild the grid of tiles from the local database.
    virtual void RefreshScrollBox() = 0;
    // The service rejected the account: show AErrorString, sign out, refresh.
    virtual void ShowErrorAndLogout(const QString& AErrorString) = 0;
    // The service refused an answer while nobody is signed in: show AErrorString only.
    virtual void ShowServerError(const QString& AErrorString) = 0;
    // Whether the service can be reached: decides the sign-in and about buttons.
    virtual void PrepareLoginButtons(bool AConnected) = 0;
    // Token of the account that was signed out last; the catalogue job uses and clears it.
    virtual QString LastUserToken() const = 0;
    virtual void SetLastUserToken(const QString& AToken) = 0;

    // UI thread only.
    static void Register(TLibraryHost* AHost);
    static void Unregister(TLibraryHost* AHost); // only when AHost is the registered one
    static TLibraryHost* Current();
};
