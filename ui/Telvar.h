// The application object.
#pragma once

#include "win/App.h"

class CTelvarApp : public win::CWinApp
{
public:
    BOOL InitInstance() override;
};
