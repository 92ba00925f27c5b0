// The application object of the library: one per process that loads it.
#pragma once

#include "afx/afx.h"

class CTavixConfigSetApp : public CWinApp {
public:
    CTavixConfigSetApp();
    ~CTavixConfigSetApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
};
