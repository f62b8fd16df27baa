// The decision tables of a cover tile: which status ribbon it shows, whether the "not approved"
// ribbon shows, and which commands its menu offers. Read the full version's record only (the
// demo's record only for the demo commands).
#pragma once

#include <array>

class TBookMetaData;

enum class TCoverCommand
{
    Detail,
    Buy,
    Download,
    Read,
    Update,
    Remove,
    DownloadDemo,
    ReadDemo,
    UpdateDemo,
    RemoveDemo,
};

struct TCommandState
{
    bool Visible = false;
    bool Enabled = false;
    friend bool operator==(const TCommandState&, const TCommandState&) = default;
};

class TCoverRules
{
public:
    static constexpr int CommandCount = 10;
    using TCommands = std::array<TCommandState, CommandCount>;

    static constexpr int KeepRibbon = -1;
    // Index into the ribbon pictures (0 = "ribbon1"), or KeepRibbon when the picture stays as
    // it was (downloaded version newer than the server's). ALoading: the spinner runs.
    static int StatusRibbon(const TBookMetaData& AMeta, bool ALoading);
    static int StatusRibbon(int AAccessAllowedOnDevice, int AVersion, int ADVersion, bool ALoading);
    static constexpr int NotApprovedRibbon = 5;
    static bool ShowsNotApproved(const TBookMetaData& AMeta);

    static TCommands Commands(const TBookMetaData& AMeta, bool AEnabled);
    // Whether the demo separator shows: the publication has a demo.
    static bool ShowsDemoSeparator(const TBookMetaData& AMeta);

    static int Index(TCoverCommand ACommand) { return static_cast<int>(ACommand); }
};
