/*
 * Builds a publication's URLs, its served size and the JSON object the simulated catalogue lists
 * for it. ToJson writes the standard fields and fills '{base}' in translations and overrides with
 * ABaseUrl through WithBase. It then applies Overrides, which may replace or add any key, and
 * drops the keys in Removed last, so a removed key is gone even if an override set it.
 */
#include "SimPublication.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

QJsonValue WithBase(const QJsonValue& AValue, const QString& ABaseUrl)
{
    // Every '{base}' in a string is replaced; objects and arrays are walked to any depth, and
    // numbers, booleans and null pass unchanged.
    if (AValue.isString())
        return AValue.toString().replace("{base}", ABaseUrl);
    if (AValue.isObject()) {
        QJsonObject o = AValue.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            *it = WithBase(*it, ABaseUrl);
        return o;
    }
    if (AValue.isArray()) {
        QJsonArray a = AValue.toArray();
        for (auto it = a.begin(); it != a.end(); ++it)
            *it = WithBase(*it, ABaseUrl);
        return a;
    }
    return AValue;
}

} // namespace

QString TSimPublication::LinkPath() const
{
    // HTML5 publications are served as .zip and all others as .pdf, e.g. Id 7 as PDF gives
    // '/download/7.pdf'.
    return QStringLiteral("/download/%1.%2").arg(Id).arg(IsHtml5() ? "zip" : "pdf");
}

QString TSimPublication::CoverUrlPath() const
{
    return QStringLiteral("/covers/%1.png").arg(Id);
}

qint64 TSimPublication::ServedSize() const
{
    // A set FilePath wins over FileData: a missing file gives -1 even when FileData holds bytes,
    // and empty FileData gives -1 as well.
    if (!FilePath.isEmpty()) {
        const QFileInfo fi(FilePath);
        return fi.exists() ? fi.size() : -1;
    }
    return FileData.isEmpty() ? -1 : FileData.size();
}

QJsonObject TSimPublication::ToJson(const QString& ABaseUrl, bool AAccessAllowed,
                                    bool AAccessOnDevice, qint64 AServedSize) const
{
    QJsonObject o;
    o.insert("hiddenForWindowsDesktop", HiddenForWindowsDesktop);
    o.insert("id", Id);
    o.insert("version", Version);
    o.insert("format", Format);
    o.insert("link", ABaseUrl + LinkPath());
    o.insert("cover", ABaseUrl + CoverUrlPath());
    o.insert("name", Name);
    o.insert("categoryId", CategoryId);
    o.insert("encrypted", Encrypted);
    o.insert("isFree", IsFree);
    o.insert("approved", Approved);
    o.insert("loginRequired", LoginRequired);
    o.insert("accessAllowed", AAccessAllowed);
    o.insert("accessAllowedOnDevice", AAccessOnDevice);
    // A set FileSize wins over the size actually served; a negative size, such as -1 from
    // ServedSize, is sent as null.
    const qint64 size = FileSize ? *FileSize : AServedSize;
    o.insert("fileSize", size < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(size));
    o.insert("annotation", Annotation);
    o.insert("author", Author);
    o.insert("publisher", Publisher);
    o.insert("year", Year);
    o.insert("isbnIos", IsbnIos);
    o.insert("lastupdate", LastUpdate);
    o.insert("category", Category);
    // A zero DemoPublicationId goes out as null, as does an unset Price.
    o.insert("demoPublicationId",
             DemoPublicationId ? QJsonValue(DemoPublicationId) : QJsonValue(QJsonValue::Null));
    o.insert("price", Price ? QJsonValue(*Price) : QJsonValue(QJsonValue::Null));
    o.insert("isDemo", IsDemo);
    o.insert("translations", Translations.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                    : WithBase(Translations, ABaseUrl));
    o.insert("tags", QJsonArray::fromStringList(Tags));
    QJsonArray cats;
    for (int c : ShowInCategories)
        cats.append(c);
    o.insert("showInCategories", cats);
    // Overrides come after every standard field, so they replace it, and their strings also get
    // '{base}' filled in.
    for (auto it = Overrides.begin(); it != Overrides.end(); ++it)
        o.insert(it.key(), WithBase(it.value(), ABaseUrl));
    for (const QString& r : Removed)
        o.remove(r);
    return o;
}
