// The line syntax of the UPS network protocol: words separated by blanks,
// "double quotes" around words that hold blanks, and a backslash before a
// quote or backslash that is meant literally.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace ups::net {

// The words of one line (without its line end); nullopt when a quote is
// left open or the line ends in a lone backslash. With `hashComments`, a "#"
// outside quotes ends the line, as the protocol's peers read it.
std::optional<QStringList> SplitWords(QByteArrayView line, bool hashComments = false);

// A value as a quoted word: "text" with \" and \\ escaped.
QByteArray Quoted(const QString& value);

}  // namespace ups::net
