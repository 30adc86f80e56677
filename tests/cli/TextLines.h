#pragma once
// A Windows program's text streams (the C runtime's standard error, the window program's
// output) end each line with \r\n; the tests compare Unix line ends. Any other \r is kept, so
// a doubled one still shows.
#include <QByteArray>

namespace qeltest {

inline QByteArray TextLines(QByteArray text)
{
#ifdef _WIN32
    text.replace("\r\n", "\n");
#endif
    return text;
}

} // namespace qeltest
