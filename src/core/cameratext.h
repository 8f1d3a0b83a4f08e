// Where the camera library's texts become ours.
#ifndef LINESCOPE_CAMERATEXT_H
#define LINESCOPE_CAMERATEXT_H

#include "camera/camera.h"

#include <QString>

// Library texts stay the library's: copy at once, a null pointer as empty.
inline QString LibText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

inline QString ErrorText(int32_t code)
{
    return LibText(ls_geterrorstring(code));
}

#endif
