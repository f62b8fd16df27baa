// Automatic translation of control texts. A registered object keeps its Czech design text and
// shows its translation now and again whenever the active table changes, so a form builds its
// controls with the Czech texts and registers them once.
//
//   TKvTranslator::Register(lblTitle, "Knihovna");          // a QLabel, QAbstractButton, QAction
//   TKvTranslator::Register(menu, "Soubor", "title");       // another QString property
//   TKvTranslator::Register(tabs, "Moje knihy",             // anything else: a setter
//       [tabs](const QString& AText) { tabs->setTabText(1, AText); });
//   TKvTranslator::RegisterTree(this);                      // every text of a finished form
//
// Works without QtWidgets: texts are written through Qt properties.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TKvTranslator
{
public:
    // Stores ADesignText as AObject's design text for AProperty and shows its translation.
    static void Register(QObject* AObject, const QString& ADesignText,
                         const char* AProperty = "text");
    // Calls ASetter with the translation of ADesignText now and on every change of the table,
    // as long as AContext lives.
    static void Register(QObject* AContext, const QString& ADesignText,
                         std::function<void(const QString&)> ASetter);
    // Registers the current non-empty "text", "title" and "placeholderText" of ARoot and all
    // its descendants, except editable fields (their text is the user's) and objects with the
    // dynamic property "kvNoTranslate" set to true. Objects already registered keep their
    // design text.
    static void RegisterTree(QObject* ARoot);

    // The design text registered for AProperty, or an empty string.
    static QString DesignText(const QObject* AObject, const char* AProperty = "text");
    static bool IsRegistered(const QObject* AObject, const char* AProperty = "text");
};
