// Failures a person or the journal must hear of. A lasting failure of one
// kind (the logs cannot be written, the configuration cannot be read) is said
// on standard error once when it starts and once when it ends, so a fault
// that repeats every poll does not flood the journal.
#pragma once

#include "platform/current.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace ups::trouble {

// One line on standard error, prefixed with the program's name.
void Say(const QString& text);

// `kind` names the failure ("records", "config", ...). The first Raise of a
// kind says `text`; later ones are silent until Clear says `endText`.
// `detail` is what failed, for the desktop's warning (e.g. addresses).
void Raise(const QString& kind, const QString& text, const QString& detail = {});
void Clear(const QString& kind, const QString& endText);
bool Active(const QString& kind);
QString Detail(const QString& kind);

// Kinds that the desktop shows as well, raised in one folder and shown by
// the panel, which cannot see it.
inline constexpr char kListenKind[] = "network-listen";
// A Power.INI value that is not used; the detail names its key.
inline constexpr char kSettingKindPrefix[] = "setting ";
// Kinds raised and not yet cleared, in the order they were raised.
QStringList ActiveKinds();

// The kinds raised and not yet cleared, for one run: a new one has none.
struct Troubles : Current<Troubles> {
    QStringList active;  // in the order they were raised
    QHash<QString, QString> details;
};

// Tests: capture lines instead of printing them.
void CaptureTo(QStringList* lines);  // nullptr prints again

}  // namespace ups::trouble
