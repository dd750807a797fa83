/*
 * Checks a path's type from its metadata, without opening it.
 */
#include "RegularFile.h"

#include <sys/types.h>
#include <sys/stat.h>

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

   #if JUCE_WINDOWS
    struct _stat64 info;
    return _wstat64 (path.toWideCharPointer(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
   #else
    struct stat info;
    // A failed call, as for a missing file, counts as not regular.
    return stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}
