// SQL LIKE that ignores letter case beyond ASCII. SQLite's own LIKE folds only A-Z, so a search
// for "čapek" would miss "Čapek". Registered on every connection of the data module, it
// replaces LIKE for all queries (library search, category filter) with the same wildcards:
// "%" any run of characters, "_" one character; case is compared by Unicode simple case
// folding. LIKE ... ESCAPE keeps working with the escape character given.
#pragma once

struct sqlite3;

class TUnicodeLike
{
public:
    // False when SQLite refused the function (the built-in LIKE then stays).
    static bool Register(sqlite3* ADb);
};
