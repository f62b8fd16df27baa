/*
 * Keeps each registered control's design text in a dynamic property named "kvDesign_" plus the
 * property name. The property is rewritten from it through TranslateText, now and on every
 * ActiveTableChanged of the active TKvLang. Each lookup starts from the stored design text, so
 * switching languages back and forth never translates a translation. Setter registrations keep the
 * design text inside the connected lambda instead.
 */
#include "app/core/KvTranslator.h"

#include "app/core/KvLang.h"

#include <QMetaProperty>
#include <QVariant>

namespace {

QByteArray DesignKey(const char* AProperty)
{
    // For "text" this gives the dynamic property "kvDesign_text"; a separate key per property lets
    // one object register several properties.
    return QByteArray("kvDesign_") + AProperty;
}

void Apply(QObject* AObject, const char* AProperty)
{
    const QString design = AObject->property(DesignKey(AProperty).constData()).toString();
    AObject->setProperty(AProperty, TranslateText(design));
}

bool IsEditable(const QObject* AObject)
{
    // Their "text" is what the user typed or picked, never a design text.
    for (const char* cls : {"QLineEdit", "QTextEdit", "QPlainTextEdit", "QAbstractSpinBox",
                            "QComboBox", "QKeySequenceEdit"}) {
        // QObject::inherits compares class names through the meta-object, so this needs no link to
        // QtWidgets.
        if (AObject->inherits(cls))
            return true;
    }
    return false;
}

bool HasStringProperty(const QObject* AObject, const char* AProperty)
{
    const QMetaObject* meta = AObject->metaObject();
    const int index = meta->indexOfProperty(AProperty);
    if (index < 0)
        return false;
    const QMetaProperty property = meta->property(index);
    // Only writable QString properties are accepted, because Apply writes a QString back through
    // setProperty.
    return property.isWritable() && property.metaType().id() == QMetaType::QString;
}

} // namespace

void TKvTranslator::Register(QObject* AObject, const QString& ADesignText, const char* AProperty)
{
    if (AObject == nullptr || AProperty == nullptr)
        return;
    const QByteArray key = DesignKey(AProperty);
    // A design text that is already stored means an earlier call connected this object and
    // property. A repeat call only replaces the text and applies it, so the slot is not connected
    // twice.
    const bool connected = AObject->property(key.constData()).isValid();
    AObject->setProperty(key.constData(), ADesignText);
    Apply(AObject, AProperty);
    if (connected)
        return;
    const QByteArray property(AProperty);
    // AObject is the connection's context, so the connection ends when the object is destroyed.
    // The lambda holds its own copy of the property name, because the caller's pointer may not
    // outlive it.
    QObject::connect(TKvLang::Active(), &TKvLang::ActiveTableChanged, AObject,
                     [AObject, property] { Apply(AObject, property.constData()); });
}

void TKvTranslator::Register(QObject* AContext, const QString& ADesignText,
                             std::function<void(const QString&)> ASetter)
{
    if (AContext == nullptr || !ASetter)
        return;
    ASetter(TranslateText(ADesignText));
    // Repeat calls are not detected: each one adds another connection, and each connection lasts
    // as long as AContext.
    QObject::connect(TKvLang::Active(), &TKvLang::ActiveTableChanged, AContext,
                     [ADesignText, ASetter] { ASetter(TranslateText(ADesignText)); });
}

void TKvTranslator::RegisterTree(QObject* ARoot)
{
    if (ARoot == nullptr)
        return;
    QList<QObject*> objects{ARoot};
    // findChildren searches recursively, so this list is ARoot followed by all of its descendants.
    objects += ARoot->findChildren<QObject*>();
    for (QObject* object : objects) {
        if (object->property("kvNoTranslate").toBool())
            continue;
        for (const char* property : {"text", "title", "placeholderText"}) {
            if (qstrcmp(property, "text") == 0 && IsEditable(object))
                continue;
            // A property that is already registered is skipped, because its current value may
            // already be a translation and would replace the Czech design text.
            if (!HasStringProperty(object, property) || IsRegistered(object, property))
                continue;
            const QString text = object->property(property).toString();
            if (!text.isEmpty())
                Register(object, text, property);
        }
    }
}

QString TKvTranslator::DesignText(const QObject* AObject, const char* AProperty)
{
    return AObject ? AObject->property(DesignKey(AProperty).constData()).toString() : QString();
}

bool TKvTranslator::IsRegistered(const QObject* AObject, const char* AProperty)
{
    return AObject && AObject->property(DesignKey(AProperty).constData()).isValid();
}
