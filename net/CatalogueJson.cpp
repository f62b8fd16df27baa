// The fast reader of the "publications" answer, on an on-demand JSON parser: the bytes are
// indexed once (with their UTF-8 checked), then walked twice without building a document
// tree. The first walk checks every value and reads the head; the second hands out the
// elements of the data array one at a time.
//
// It answers only for documents QJsonDocument is known to read the same way; anything else
// (a syntax error, a lone surrogate escape, a raw control character in a text, a number
// QJsonDocument converts differently, nesting past its limit) makes it step aside, and the
// general reader decides. So the two never disagree, and the general reader's cost falls on
// malformed answers only.
#include "net/CatalogueJson.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace TCatalogueJson {
namespace {

namespace sj = simdjson::ondemand;
using TJsonMember::TScalar;

// QJsonDocument refuses a document nested deeper than this.
constexpr int kMaxDepth = 1024;

bool IsJsonSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

// The JSON number grammar, strictly: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsStrictNumber(std::string_view AText)
{
    size_t i = 0;
    const size_t n = AText.size();
    const auto digits = [&]() {
        const size_t from = i;
        while (i < n && AText[i] >= '0' && AText[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < n && AText[i] == '-')
        ++i;
    if (i < n && AText[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && AText[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (AText[i] == 'e' || AText[i] == 'E')) {
        ++i;
        if (i < n && (AText[i] == '+' || AText[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

// A number token as QJsonDocument reads it: a whole number that fits 64 bits as an integer,
// anything else as a double (the value as its toDouble gives it); nothing where the token is
// no strict JSON number or where QJsonDocument refuses it (out of range).
std::optional<double> NumberValue(std::string_view AText)
{
    while (!AText.empty() && IsJsonSpace(AText.back()))
        AText.remove_suffix(1);
    if (!IsStrictNumber(AText))
        return std::nullopt;
    if (AText.find_first_of(".eE") == std::string_view::npos) {
        qint64 n = 0;
        const auto [end, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), n);
        if (ec == std::errc() && end == AText.data() + AText.size())
            return double(n); // as QJsonValue::toDouble gives a stored integer
    }
    bool ok = false;
    const double d = QByteArray::fromRawData(AText.data(), qsizetype(AText.size())).toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// A text's bytes when it has no escape (the common case), read in place: the indexer has
// already checked its UTF-8 and that it has no raw control character.
std::optional<std::string_view> PlainText(std::string_view AToken)
{
    if (AToken.size() < 2 || AToken.front() != '"')
        return std::nullopt;
    const size_t end = AToken.rfind('"');
    if (end == 0)
        return std::nullopt;
    const std::string_view inner = AToken.substr(1, end - 1);
    if (inner.find('\\') != std::string_view::npos)
        return std::nullopt;
    return inner;
}

// A key's bytes when it has no escape.
std::optional<std::string_view> PlainKey(const sj::raw_json_string& AKey)
{
    const char* begin = AKey.raw();
    // The indexer found the key's closing quote, so this stops inside the answer.
    const char* end = static_cast<const char*>(std::memchr(begin, '"', size_t(-1) >> 1));
    const std::string_view key(begin, size_t(end - begin));
    if (key.find('\\') != std::string_view::npos)
        return std::nullopt;
    return key;
}

// An object's member: its key (read in place unless escaped) and its value.
bool Member(simdjson::simdjson_result<sj::field> AItem, std::string_view& AKey, sj::value& AValue)
{
    sj::field field;
    if (std::move(AItem).get(field))
        return false;
    if (const std::optional<std::string_view> plain = PlainKey(field.key()))
        AKey = *plain;
    else if (field.unescaped_key().get(AKey))
        return false;
    AValue = field.value();
    return true;
}

// An element's member: which one its key names (-1 for none), and its value. The key is
// matched in place against the names; only a key with an escape is decoded first.
bool ElementMember(simdjson::simdjson_result<sj::field> AItem, bool ANoEscapes, int& AMember,
                   sj::value& AValue)
{
    sj::field field;
    if (std::move(AItem).get(field))
        return false;
    const char* raw = field.key().raw();
    AMember = MemberAt(raw);
    if (AMember < 0 && !ANoEscapes && !PlainKey(field.key())) {
        std::string_view key;
        if (field.unescaped_key().get(key))
            return false;
        AMember = MemberOf(key);
    }
    AValue = field.value();
    return true;
}

class TWalk
{
public:
    // ANoEscapes: the answer has no backslash, so no text or key needs decoding or checking
    // beyond what the indexer did.
    TWalk(const QString& ALangKey, TCatalogueSync::TParsed& AResult, bool ANoEscapes)
        : FLangKey(ALangKey.toUtf8()), FLangText(ALangKey), FResult(AResult), FNoEscapes(ANoEscapes)
    {
    }

    // The first walk: the whole root object checked, its head read. False: step aside.
    bool Scan(sj::object ARoot)
    {
        for (auto item : ARoot) {
            std::string_view key;
            sj::value value;
            if (!Member(item, key, value))
                return false;
            if (key == "status" || key == "error-description") {
                std::optional<TScalar>& slot = key == "status" ? FStatus : FDescription;
                sj::json_type type;
                if (value.type().get(type))
                    return false;
                if (type == sj::json_type::string) {
                    std::string_view text;
                    if (value.get_string().get(text))
                        return false;
                    slot = TScalar::OfText(QString::fromUtf8(text.data(), qsizetype(text.size())));
                    continue;
                }
                slot = TScalar();
            } else if (key == "data") {
                ++FDataMembers;
                sj::json_type type;
                if (value.type().get(type))
                    return false;
                FLastDataIsArray = type == sj::json_type::array;
            }
            if (!Check(value, 2))
                return false;
        }
        return true;
    }

    bool Head()
    {
        if (!FStatus || FStatus->Kind != TScalar::Text)
            return false;
        FResult.IsObject = true;
        FResult.Status = FStatus->String;
        if (FDescription && FDescription->Kind == TScalar::Text)
            FResult.ErrorDescription = FDescription->String;
        if (FResult.Status != QLatin1String("ok") || !FLastDataIsArray)
            return false;
        FResult.DataIsArray = true;
        return true;
    }

    // The second walk, over a root already checked.
    void Read(sj::object ARoot, const TEach& AEach)
    {
        int data = 0;
        for (auto item : ARoot) {
            std::string_view key;
            sj::value value;
            if (!Member(item, key, value) || key != "data" || ++data != FDataMembers)
                continue;
            sj::array elements;
            if (value.get_array().get(elements))
                return;
            for (auto element : elements) {
                sj::object object;
                if (element.get_object().get(object)) {
                    Skip();
                    continue;
                }
                const TElement kind = ReadElement(object);
                if (kind == TElement::Stored) {
                    AEach(std::move(FEntry));
                    FEntry = TCatalogueSync::TEntry();
                } else if (kind == TElement::Unidentified) {
                    Skip();
                }
            }
        }
    }

private:
    // Every value inside checked as QJsonDocument would take it.
    bool Check(sj::value AValue, int ADepth)
    {
        sj::json_type type;
        if (AValue.type().get(type))
            return false;
        switch (type) {
        case sj::json_type::object: {
            if (ADepth > kMaxDepth)
                return false;
            sj::object object;
            if (AValue.get_object().get(object))
                return false;
            for (auto item : object) {
                sj::field field;
                if (std::move(item).get(field))
                    return false;
                std::string_view key;
                if (!FNoEscapes && !PlainKey(field.key()) && field.unescaped_key().get(key))
                    return false;
                if (!Check(field.value(), ADepth + 1))
                    return false;
            }
            return true;
        }
        case sj::json_type::array: {
            if (ADepth > kMaxDepth)
                return false;
            sj::array array;
            if (AValue.get_array().get(array))
                return false;
            for (auto element : array) {
                sj::value value;
                if (element.get(value) || !Check(value, ADepth + 1))
                    return false;
            }
            return true;
        }
        case sj::json_type::string: {
            // Passed over rather than read, a text followed by a colon would be taken for a key
            // and what follows skipped unchecked: ["a":1}] would pass for ["a"].
            if (FNoEscapes || PlainText(AValue.raw_json_token())) {
                sj::raw_json_string raw;
                return !AValue.get_raw_json_string().get(raw);
            }
            std::string_view text;
            return !AValue.get_string().get(text);
        }
        case sj::json_type::number:
            return NumberValue(AValue.raw_json_token()).has_value();
        case sj::json_type::boolean: {
            bool b = false;
            return !AValue.get_bool().get(b);
        }
        case sj::json_type::null: {
            bool isNull = false;
            return !AValue.is_null().get(isNull) && isNull;
        }
        }
        return false;
    }

    // A member's value as the conversions take it; an object or array converts to nothing,
    // as null does.
    TScalar Scalar(sj::value AValue)
    {
        sj::json_type type;
        if (AValue.type().get(type))
            return TScalar();
        switch (type) {
        case sj::json_type::string: {
            std::string_view text;
            if (const std::optional<std::string_view> plain = PlainText(AValue.raw_json_token()))
                text = *plain;
            else if (AValue.get_string().get(text))
                break;
            return TScalar::OfText(QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
        case sj::json_type::number:
            if (const std::optional<double> number = NumberValue(AValue.raw_json_token()))
                return TScalar::OfNumber(*number);
            break;
        case sj::json_type::boolean: {
            bool b = false;
            if (AValue.get_bool().get(b))
                break;
            return TScalar::OfBool(b);
        }
        default:
            break;
        }
        return TScalar();
    }

    void ClearTranslation()
    {
        FRaw.HasTranslation = false;
        FRaw.TrCover = FRaw.TrName = FRaw.TrAnnotation = TScalar();
    }

    void ReadList(sj::value AValue, QList<TScalar>& AList)
    {
        AList.clear();
        sj::array array;
        if (AValue.get_array().get(array))
            return;
        for (auto element : array) {
            sj::value value;
            if (!element.get(value))
                AList.append(Scalar(value));
        }
    }

    void ReadTranslations(sj::value AValue)
    {
        ClearTranslation();
        sj::object translations;
        if (AValue.get_object().get(translations))
            return;
        const std::string_view lang(FLangKey.constData(), size_t(FLangKey.size()));
        for (auto item : translations) {
            std::string_view key;
            sj::value value;
            if (!Member(item, key, value) || key != lang)
                continue;
            ClearTranslation();
            sj::object texts;
            if (value.get_object().get(texts))
                continue;
            FRaw.HasTranslation = true;
            for (auto text : texts) {
                std::string_view name;
                sj::value member;
                if (!Member(text, name, member))
                    continue;
                TScalar* slot = name == "cover"        ? &FRaw.TrCover
                                : name == "name"       ? &FRaw.TrName
                                : name == "annotation" ? &FRaw.TrAnnotation
                                                       : nullptr;
                if (slot)
                    *slot = Scalar(member);
            }
        }
    }

    TElement ReadElement(sj::object AObject)
    {
        FRaw = TRawElement();
        ClearTranslation();
        for (auto item : AObject) {
            int member = -1;
            sj::value value;
            // The last of a repeated member counts.
            if (!ElementMember(item, FNoEscapes, member, value) || member < 0)
                continue;
            if (member == mTranslations)
                ReadTranslations(value);
            else if (member == mTags)
                ReadList(value, FRaw.Tags);
            else if (member == mShowInCategories)
                ReadList(value, FRaw.Categories);
            else
                FRaw.Values[member] = Scalar(value);
        }
        return Finish(FRaw, FLangText, FEntry);
    }

    void Skip()
    {
        ++FResult.Skipped;
        FResult.UnidentifiedSkipped = true;
    }

    const QByteArray FLangKey;
    const QString FLangText;
    TCatalogueSync::TParsed& FResult;
    const bool FNoEscapes;
    std::optional<TScalar> FStatus;
    std::optional<TScalar> FDescription;
    int FDataMembers = 0;
    bool FLastDataIsArray = false;
    TRawElement FRaw;
    TCatalogueSync::TEntry FEntry;
};

} // namespace

bool ReadFast(const QByteArray& ABody, const QString& ALangKey, TCatalogueSync::TParsed& AResult,
              const TEach& AEach)
{
    AResult = TCatalogueSync::TParsed();
    std::string_view bytes(ABody.constData(), size_t(ABody.size()));
    // QJsonDocument takes one byte-order mark before the document.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // The parser reads a little past the end: use the answer's own spare room when it has it
    // (the synchronisation reserves it), else a padded copy.
    simdjson::padded_string copy;
    simdjson::padded_string_view input;
    // (data_ptr() of a const array only reads here.)
    const size_t room =
        bytes.size() + size_t(const_cast<QByteArray&>(ABody).data_ptr().freeSpaceAtEnd());
    if (room >= bytes.size() + simdjson::SIMDJSON_PADDING) {
        input = simdjson::padded_string_view(bytes.data(), bytes.size(), room);
    } else {
        copy = simdjson::padded_string(bytes);
        input = copy;
    }

    sj::parser parser;
    if (parser.allocate(bytes.size(), size_t(kMaxDepth) + 2))
        return false;
    sj::document doc;
    if (parser.iterate(input).get(doc))
        return false;
    sj::json_type type;
    if (doc.type().get(type))
        return false;
    // Any other document, well formed or not, is no object to QJsonDocument either.
    if (type != sj::json_type::object)
        return true;
    TWalk walk(ALangKey, AResult, std::memchr(bytes.data(), '\\', bytes.size()) == nullptr);
    sj::object root;
    if (doc.get_object().get(root) || !walk.Scan(root) ||
        doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return false;
    if (!walk.Head())
        return true;
    doc.rewind();
    if (doc.get_object().get(root))
        return false;
    walk.Read(root, AEach);
    return true;
}

} // namespace TCatalogueJson
