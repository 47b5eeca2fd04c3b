/*
 * Turns the mailer's reports into monitor notices: failures carry the mailer's words, give-ups
 * carry the try count, and MailWarning makes a tray line only while mail::TroubleWords is
 * non-empty.
 */
#include "shell/mailreport.h"

#include "protect/events.h"

namespace ups {

void TellMailReport(const mail::Report& r)
{
    switch (r.kind) {
    case mail::Report::Failed: LogNotice(Notice::MailFailed, r.words); break;
    case mail::Report::GivenUp: LogNotice(Notice::MailGivenUp, QString::number(r.tries)); break;
    case mail::Report::Works: LogNotice(Notice::MailWorks, {}); break;
    }
}

QString MailWarning()
{
    const QString words = mail::TroubleWords();
    return words.isEmpty() ? QString() : NoticeText(Notice::MailFailed, words);
}

}  // namespace ups
