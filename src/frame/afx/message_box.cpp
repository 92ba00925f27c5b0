#include "afx.h"

#include <cstring>

int AfxMessageBox(UINT promptId, UINT type, UINT /*helpContextId*/) {
    char text[512] = {};
    if (LoadStringA(AfxGetResourceHandle(), promptId, text, sizeof text) == 0)
        return 0;
    // Titled with the module's base name, as the framework titles an
    // application that gives itself no name.
    char title[MAX_PATH] = {};
    if (GetModuleFileNameA(AfxGetResourceHandle(), title, sizeof title) != 0) {
        const char* base = title;
        for (const char* p = title; *p; ++p)
            if (*p == '\\')
                base = p + 1;
        memmove(title, base, lstrlenA(base) + 1);
        for (char* p = title; *p; ++p)
            if (*p == '.') {
                *p = 0;
                break;
            }
    }
    return MessageBoxA(nullptr, text, title, type);
}
