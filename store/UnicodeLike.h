// SQL LIKE that ignores letter case beyond ASCII. SQLite's own LIKE folds only A-Z, so a search
// for "čapek" would miss "Čapek". Registered on every connection of the data module, it
// replaces LIKE for all queries (library search, category filter) with the same wildcards:
// "%" any run of characters, "_" one character; case is compared by Unicode simple case
// folding. LIKE ... ESCAPE keeps working with the escape character given.
#pragma once

#include <string>

struct sqlite3;

class TUnicodeLike
{
public:
    // False when SQLite refused the function (the built-in LIKE then stays).
    static bool Register(sqlite3* ADb);

    // AText (UTF-8 as SQLite hands it over) folded as the function compares it, each character
    // written as UTF-8 (a malformed byte as the character of its value). Two characters compare
    // equal in the function exactly when their encodings here are the same bytes, and the
    // encoding never holds the bytes F8-FF.
    static void FoldUtf8(const char* AText, size_t ALen, std::string& AOut);
};
