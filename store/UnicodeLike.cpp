/*
 * Replaces SQLite's two- and three-argument like() with a version that compares letter case beyond
 * ASCII. Each call decodes the pattern and the text from UTF-8 into folded code points with
 * DecodeFolded. Match then walks those code points with the "%" and "_" wildcards and an optional
 * escape character. The decoded pattern is kept as SQLite auxiliary data on the statement, with
 * its source bytes and escape as the key, so a query that tests one pattern against many rows
 * decodes it once. FoldUtf8 runs the same decoding and writes the folded code points back as
 * UTF-8, so text can be folded outside SQL exactly as the function compares it.
 */
#include "store/UnicodeLike.h"

#include <QChar>

#include <sqlcipher/sqlite3.h>

#include <string>

namespace {

char32_t Fold(char32_t AChar)
{
    // A-Z is folded by hand. Every other code point goes through Qt's case folding, which for
    // example turns U+010C (Č) into U+010D (č).
    if (AChar < 0x80)
        return (AChar >= 'A' && AChar <= 'Z') ? AChar + 32 : AChar;
    return QChar::toCaseFolded(AChar);
}

// Decodes UTF-8 as SQLite hands it over; malformed bytes pass as themselves.
void DecodeFolded(const unsigned char* AText, int ALen, std::u32string& AOut)
{
    // The output is cleared first, so a reused buffer holds only this text.
    AOut.clear();
    int i = 0;
    while (i < ALen) {
        const unsigned char b = AText[i];
        char32_t c = b;
        int extra = 0;
        // Lead bytes F8-FF, and stray continuation bytes 80-BF that fall through every branch,
        // keep extra at zero. Each of them is emitted as the code point of its own byte value.
        if (b >= 0xF8) {
            extra = 0;
        } else if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        // A lead byte whose sequence would run past ALen is emitted alone, and decoding goes on at
        // the next byte. For example, a final lone C4 becomes U+00C4.
        if (extra > 0 && i + extra >= ALen) {
            AOut.push_back(b);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char n = AText[i + k];
            // Example: in "C4 41" the check fails on 41, so C4 is emitted as itself and 41 is
            // decoded on the next pass as 'A', folded to 'a'.
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Example: for "C4 8C", c starts at 0x04 and becomes (0x04 << 6) | 0x0C = 0x10C, which
            // Fold turns into 0x10D.
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            AOut.push_back(b);
            ++i;
            continue;
        }
        AOut.push_back(Fold(c));
        i += extra + 1;
    }
}

// The folded pattern kept per statement. Source and Escape are what a later call compares to
// decide whether the kept copy still fits its arguments.
struct TPattern
{
    std::u32string Chars;
    std::string Source; // the pattern text it was made from
    char32_t Escape = 0;
};

// Wildcard match with backtracking to the last "%": linear for the usual "%word%".
bool Match(const std::u32string& APattern, char32_t AEscape, const std::u32string& AText)
{
    // p and t index the pattern and the text. starP is the last "%" met, and starT is the text
    // position up to which that "%" currently absorbs characters.
    size_t p = 0, t = 0;
    size_t starP = std::u32string::npos, starT = 0;
    const size_t pn = APattern.size(), tn = AText.size();
    while (t < tn) {
        if (p < pn) {
            char32_t pc = APattern[p];
            // An escape followed by a character matches that character literally, even "%" or "_".
            // An escape as the last pattern character fails this test and is compared as an
            // ordinary character.
            if (AEscape != 0 && pc == AEscape && p + 1 < pn) {
                if (APattern[p + 1] == AText[t]) {
                    p += 2;
                    ++t;
                    continue;
                }
            } else if (pc == U'%') {
                // Record the "%" but let it absorb nothing at first; later mismatches widen it one
                // character at a time.
                starP = p++;
                starT = t;
                continue;
            } else if (pc == U'_' || pc == AText[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        // On a mismatch with no earlier "%", the match fails. Otherwise the last "%" takes one
        // more text character and matching restarts right after it. Example: "%ab" against "aab"
        // fails on the second 'a', retries from t = 1 and then matches.
        if (starP == std::u32string::npos)
            return false;
        p = starP + 1;
        t = ++starT;
    }
    // The text is used up; only trailing "%" may remain, and they match the empty rest.
    while (p < pn && APattern[p] == U'%')
        ++p;
    return p == pn;
}

void DeletePattern(void* APattern)
{
    delete static_cast<TPattern*>(APattern);
}

void LikeFunc(sqlite3_context* ACtx, int AArgc, sqlite3_value** AArgv)
{
    // As in SQLite's own like(), argument 0 is the pattern and argument 1 the text. Returning
    // without setting a result leaves the result NULL.
    if (sqlite3_value_type(AArgv[0]) == SQLITE_NULL || sqlite3_value_type(AArgv[1]) == SQLITE_NULL)
        return; // NULL, as the built-in one
    char32_t escape = 0;
    if (AArgc == 3) {
        const unsigned char* e = sqlite3_value_text(AArgv[2]);
        std::u32string esc;
        if (e)
            DecodeFolded(e, sqlite3_value_bytes(AArgv[2]), esc);
        // The escape is folded like the pattern, so an escape written 'X' also matches an 'x' in
        // the folded pattern. A NULL, empty or longer escape is refused with an error.
        if (esc.size() != 1) {
            sqlite3_result_error(ACtx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = esc[0];
    }
    const unsigned char* pat = sqlite3_value_text(AArgv[0]);
    const int patLen = sqlite3_value_bytes(AArgv[0]);
    auto* cached = static_cast<TPattern*>(sqlite3_get_auxdata(ACtx, 0));
    // The kept pattern is reused only when both the escape and the exact pattern bytes are
    // unchanged. Otherwise a new TPattern is handed to SQLite, which owns it from then on and
    // frees it through DeletePattern.
    if (!cached || cached->Escape != escape ||
        cached->Source.compare(0, std::string::npos, reinterpret_cast<const char*>(pat), patLen) !=
            0) {
        cached = new TPattern;
        cached->Source.assign(reinterpret_cast<const char*>(pat), patLen);
        cached->Escape = escape;
        DecodeFolded(pat, patLen, cached->Chars);
        sqlite3_set_auxdata(ACtx, 0, cached, DeletePattern);
        // SQLite may have deleted it at once (no room to keep it): fold again below.
        cached = static_cast<TPattern*>(sqlite3_get_auxdata(ACtx, 0));
    }
    // Fallback when SQLite kept nothing: the pattern is folded into a stack copy that lives only
    // for this call.
    TPattern local;
    if (!cached) {
        DecodeFolded(pat, patLen, local.Chars);
        local.Escape = escape;
        cached = &local;
    }
    // The decoded text buffer is reused across rows on the same thread instead of being allocated
    // for each row.
    thread_local std::u32string text;
    const unsigned char* s = sqlite3_value_text(AArgv[1]);
    DecodeFolded(s, sqlite3_value_bytes(AArgv[1]), text);
    sqlite3_result_int(ACtx, Match(cached->Chars, cached->Escape, text) ? 1 : 0);
}

} // namespace

void TUnicodeLike::FoldUtf8(const char* AText, size_t ALen, std::string& AOut)
{
    thread_local std::u32string chars;
    DecodeFolded(reinterpret_cast<const unsigned char*>(AText), int(ALen), chars);
    AOut.clear();
    // One byte per character is only a lower bound; multi-byte characters grow the string further.
    AOut.reserve(chars.size());
    for (const char32_t c : chars) {
        // Values up to 0x1FFFFF (a four-byte lead of F0-F7 with its bytes) fit four bytes.
        if (c < 0x80) {
            AOut.push_back(char(c));
        } else if (c < 0x800) {
            // Example: a lone malformed byte E9 was decoded as U+00E9 and is written here as C3
            // A9, the same bytes as a well-formed "é", which is why the two compare equal.
            AOut.push_back(char(0xC0 | (c >> 6)));
            AOut.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            AOut.push_back(char(0xE0 | (c >> 12)));
            AOut.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            AOut.push_back(char(0x80 | (c & 0x3F)));
        } else {
            AOut.push_back(char(0xF0 | ((c >> 18) & 0x07)));
            AOut.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            AOut.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            AOut.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

bool TUnicodeLike::Register(sqlite3* ADb)
{
    // SQLITE_UTF8 makes SQLite pass text as UTF-8. SQLITE_DETERMINISTIC declares that equal
    // arguments give equal results.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // Registering under the name "like" with 2 and with 3 arguments takes over both LIKE and LIKE
    // ... ESCAPE. The 3-argument form is not registered if the 2-argument one fails.
    return sqlite3_create_function_v2(ADb, "like", 2, flags, nullptr, LikeFunc, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(ADb, "like", 3, flags, nullptr, LikeFunc, nullptr, nullptr,
                                      nullptr) == SQLITE_OK;
}
