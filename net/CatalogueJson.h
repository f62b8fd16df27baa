// The reading of one "publications" element, shared by the two readers of the answer: the fast
// one (CatalogueJson.cpp), which streams the bytes once, and the general one, which goes
// through QJsonDocument and decides whenever the fast one is not sure the document is one
// QJsonDocument reads the same way. Both gather the members into a TRawElement
// and convert them with the same Finish, so that their entries agree exactly.
#pragma once

#include "net/CatalogueSync.h"
#include "net/JsonMember.h"

#include <QJsonValue>
#include <QList>

#include <functional>
#include <string_view>

namespace TCatalogueJson {

enum TMember
{
    mHidden,
    mId,
    mVersion,
    mFormat,
    mLink,
    mCover,
    mName,
    mCategoryId,
    mEncrypted,
    mIsFree,
    mApproved,
    mLoginRequired,
    mAccessAllowed,
    mAccessAllowedOnDevice,
    mFileSize,
    mAnnotation,
    mAuthor,
    mPublisher,
    mYear,
    mIsbnIos,
    mLastUpdate,
    mCategory,
    mDemoPublicationId,
    mPrice,
    mIsDemo,
    mTranslations,
    mTags,
    mShowInCategories,
    mCount
};

// The member for a key of an element, or -1.
int MemberOf(std::string_view AKey);
// The member whose name, followed by a quote, starts at ARaw (a key's bytes in the answer,
// read up to the longest name's length past it), or -1.
int MemberAt(const char* ARaw);

// An element's members as the answer gives them (the last of a repeated key counts); objects
// and arrays outside translations, tags and categories convert to nothing, as null does.
struct TRawElement
{
    using TScalar = TJsonMember::TScalar;
    TScalar Values[mCount];
    bool HasTranslation = false; // translations[lang] is an object
    TScalar TrCover;
    TScalar TrName;
    TScalar TrAnnotation;
    QList<TScalar> Tags;
    QList<TScalar> Categories;
};

enum class TElement
{
    Stored,
    Hidden,
    Unidentified
};

TElement Finish(const TRawElement& ARaw, const QString& ALangKey, TCatalogueSync::TEntry& AEntry);

using TEach = TCatalogueSync::TEach;

// The fast reader. False when it cannot vouch for the document (not valid JSON to it, or a
// form QJsonDocument may read otherwise): the caller then takes the general reader.
// On true, AResult holds the answer's head and counts, and every stored entry went to AEach.
bool ReadFast(const QByteArray& ABody, const QString& ALangKey, TCatalogueSync::TParsed& AResult,
              const TEach& AEach);

// The general reader, through QJsonDocument.
void ReadGeneral(const QByteArray& ABody, const QString& ALangKey, TCatalogueSync::TParsed& AResult,
                 const TEach& AEach);

} // namespace TCatalogueJson
