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
    // Records the folder. The engine runs with its defaults (web security on); what a web
    // book's pages may reach is set per page by the reader.
    static bool Start(const QString& ACachePath);
    static void Stop();

    static QString CachePath();

    // In the web module (app/web/WebEngineProfile.cpp):
    // The program's profile, created on first call (after Start, on the UI thread).
    static QWebEngineProfile* Profile();
    static bool HasProfile();
    static void ReleaseProfile();
};
