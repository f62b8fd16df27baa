/*
 * Serialises a category to JSON, nesting each subcategory's own object recursively under
 * "subcategories".
 */
#include "SimCategory.h"

#include <QJsonArray>

QJsonObject TSimCategory::ToJson() const
{
    QJsonArray subs;
    for (const TSimCategory& s : Subcategories)
        subs.append(s.ToJson());
    return QJsonObject{{"id", Id}, {"name", Name}, {"subcategories", subs}};
}
