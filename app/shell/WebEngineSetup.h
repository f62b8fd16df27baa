// The embedded browser engine of the whole program: one profile whose cache, cookies and
// storage live in one folder of the data folder. Starting only records the folder; the profile
// (and with it Chromium) is created on first use, so a start that opens no web page pays
// nothing for it.
#pragma once

#include <QString>

class QWebEngineProfile;

class TWebEngineSetup
{
public:
    // Hooks Start and Stop into the platform services.
    static void Install();
    // Records the folder and puts the engine's flags into the environment, where the engine
    // reads them when its first profile is made.
    static bool Start(const QString& ACachePath);
    // After the first profile of the process exists: takes the flags out of the environment
    // again, so that programs started later do not inherit them.
    static void EngineStarted();
    static void Stop();

    static QString CachePath();

    // In the web module (app/web/WebEngineProfile.cpp):
    // The program's profile, created on first call (after Start, on the UI thread).
    static QWebEngineProfile* Profile();
    static bool HasProfile();
    static void ReleaseProfile();
};
