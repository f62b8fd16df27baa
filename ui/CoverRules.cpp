/*
 * Turns a publication's record into what its cover tile shows: a status ribbon index worked out
 * from access, server version and downloaded version, the not-approved and demo-separator flags,
 * and the visible and enabled state of each of the ten menu commands. Every function is static and
 * reads only the record and the caller's flags.
 */
#include "ui/CoverRules.h"

#include "store/BookMetaData.h"

int TCoverRules::StatusRibbon(int AAccessAllowedOnDevice, int AVersion, int ADVersion,
                              bool ALoading)
{
    // Loading wins over every other state, so a running download shows ribbon 3 whatever the
    // versions are.
    if (ALoading)
        return 3;
    // Without access on the device (zero or negative) ribbon 4 shows, even when a copy is
    // downloaded.
    if (AAccessAllowedOnDevice <= 0)
        return 4;
    if (ADVersion <= 0)
        return 0;
    if (ADVersion == AVersion)
        return 1;
    // Example: server version 5 and downloaded 3 gives 2; downloaded 7 falls through to
    // KeepRibbon.
    if (ADVersion < AVersion)
        return 2;
    return KeepRibbon;
}

int TCoverRules::StatusRibbon(const TBookMetaData& AMeta, bool ALoading)
{
    return StatusRibbon(AMeta.AccessAllowedOnDevice(), AMeta.Version(), AMeta.DVersion(), ALoading);
}

bool TCoverRules::ShowsNotApproved(const TBookMetaData& AMeta)
{
    return AMeta.Approved() == 0;
}

bool TCoverRules::ShowsDemoSeparator(const TBookMetaData& AMeta)
{
    return AMeta.DemoMetaData() != nullptr;
}

TCoverRules::TCommands TCoverRules::Commands(const TBookMetaData& AMeta, bool AEnabled)
{
    TCommands c;
    // Writes both flags of one command at its enum index; each of the ten commands is set exactly
    // once below.
    auto set = [&c](TCoverCommand ACommand, bool AVisible, bool AIsEnabled) {
        c[Index(ACommand)] = {AVisible, AIsEnabled};
    };
    // Buy ignores AEnabled and only shows for a paid book without access; the device commands
    // follow AEnabled. Example: dv 2 and Version 3 show Read, Update and Remove.
    const int dv = AMeta.DVersion();
    set(TCoverCommand::Detail, true, true);
    set(TCoverCommand::Buy, AMeta.IsFree() == 0 && AMeta.AccessAllowedOnDevice() == 0, true);
    set(TCoverCommand::Download, AMeta.AccessAllowedOnDevice() != 0 && dv == 0, AEnabled);
    set(TCoverCommand::Read, dv > 0, AEnabled);
    set(TCoverCommand::Update, dv > 0 && dv < AMeta.Version(), AEnabled);
    set(TCoverCommand::Remove, dv > 0, AEnabled);
    const TBookMetaData* d = AMeta.DemoMetaData();
    // Without a demo, ddv and dver are 0 and every demo command is hidden; DownloadDemo shows
    // while the demo's downloaded version is below its server version, including when none is
    // downloaded.
    const int ddv = d ? d->DVersion() : 0;
    const int dver = d ? d->Version() : 0;
    set(TCoverCommand::DownloadDemo, d && ddv < dver, AEnabled);
    set(TCoverCommand::ReadDemo, d && ddv > 0, AEnabled);
    set(TCoverCommand::UpdateDemo, d && ddv > 0 && ddv < dver, AEnabled);
    set(TCoverCommand::RemoveDemo, d && ddv > 0, AEnabled);
    return c;
}
