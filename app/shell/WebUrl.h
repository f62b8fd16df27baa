// Addresses that come from the service (user defaults such as "libraryUrl") are handed to the
// system only when they are web addresses: a file path or another scheme could start a program.
#pragma once

#include <QString>

// True for an absolute http or https URL with a host.
bool IsWebUrl(const QString& AUrl);
