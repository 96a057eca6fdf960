// The error report that Tips::error sends to the web service after the user has closed the box:
// an HTTP POST of "/err_report.php" with the form body
//   prod=V(product title)&ver=V("2.14.43(71)")&err=V(error text)
// where V is base64_var and the error text is the message with every line-break tag
// ("< *br */?>", any letter case) turned into CR LF and then "<" and ">" escaped as "&lt;" and
// "&gt;". The body carries these three fields and nothing else.
#pragma once

#include <QString>

// Base64 of the text's UTF-8 bytes with "/" written as "!" and "=" as "-" (so the value needs no
// percent-encoding in the form body); every other character, "+" included, stays.
QString base64_var(const QString& text);

// Sends the report for the message (as shown, without the error box's frame) to
// AppSettings::webServiceUrl; with no web host set nothing is sent. Returns at once: the request
// runs in the background on a client of its own, which frees itself when the request has
// finished (or at the latest with the application object); the reply and any failure are
// ignored. GUI thread only.
void g_sendErrorReport(const QString& message);
