/*
 * Defines the module's single application object; at DLL attach its start-up brings up Windows
 * Sockets and, failing that, shows a message and refuses the load.
 */
#include "app.h"

#include "resource.h"

CTavixConfigSetApp theApp;

CTavixConfigSetApp::CTavixConfigSetApp() = default;
CTavixConfigSetApp::~CTavixConfigSetApp() = default;

BOOL CTavixConfigSetApp::InitInstance() {
    CWinApp::InitInstance();
    if (!AfxSocketInit(nullptr)) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK, static_cast<UINT>(-1));
        return FALSE;
    }
    return TRUE;
}

int CTavixConfigSetApp::ExitInstance() { return CWinApp::ExitInstance(); }
