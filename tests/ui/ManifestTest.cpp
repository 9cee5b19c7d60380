// The application manifests of the built Telvar.exe and telvar-convert.exe, read the way
// Windows reads them: an activation context made from the program's manifest resource,
// then queried for its run level, supported systems, DPI settings and assemblies. A
// manifest that the loader could not parse gives no activation context at all.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"

using namespace telvar_ui_test;

namespace {

const wchar_t kSettings2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const wchar_t kSettings2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// The activation context of a program's manifest (resource 1 of type RT_MANIFEST).
class ProgramManifest
{
public:
    explicit ProgramManifest(const std::string& exe) : m_exe(NativePath(exe))
    {
        ACTCTXA ctx = {};
        ctx.cbSize = sizeof ctx;
        ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        ctx.lpSource = m_exe.c_str();
        ctx.lpResourceName = MAKEINTRESOURCEA(1);
        m_hCtx = ::CreateActCtxA(&ctx);
    }
    ~ProgramManifest()
    {
        if (Loaded())
            ::ReleaseActCtx(m_hCtx);
    }
    ProgramManifest(const ProgramManifest&) = delete;
    ProgramManifest& operator=(const ProgramManifest&) = delete;

    bool Loaded() const { return m_hCtx != INVALID_HANDLE_VALUE; }

    ACTCTX_REQUESTED_RUN_LEVEL RunLevel() const
    {
        ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION info = {};
        SIZE_T nSize = 0;
        if (!::QueryActCtxW(0, m_hCtx, nullptr, RunlevelInformationInActivationContext, &info, sizeof info, &nSize))
            return ACTCTX_RUN_LEVEL_UNSPECIFIED;
        return info.RunLevel;
    }

    // The systems named by supportedOS, as GUID texts in lower case.
    std::set<std::string> SupportedSystems() const
    {
        std::vector<BYTE> buffer(4096);
        SIZE_T nSize = 0;
        std::set<std::string> ids;
        if (!::QueryActCtxW(0, m_hCtx, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                            buffer.size(), &nSize))
            return ids;
        // A count, then the elements: GUID and type, since Windows 10 followed by the
        // highest version tested (8 bytes, 8-aligned), which older headers do not know.
        const DWORD nCount = *reinterpret_cast<const DWORD*>(buffer.data());
        const bool bWithVersion = nSize == 8 + nCount * 32;
        const size_t nOffset = bWithVersion ? 8 : 4;
        const size_t nElementSize = bWithVersion ? 32 : 20;
        for (DWORD i = 0; i < nCount; ++i) {
            GUID id;
            DWORD nType;
            std::memcpy(&id, buffer.data() + nOffset + i * nElementSize, sizeof id);
            std::memcpy(&nType, buffer.data() + nOffset + i * nElementSize + sizeof id, sizeof nType);
            if (nType != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
                continue;
            char szId[64];
            std::snprintf(szId, sizeof szId, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                          static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                          id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
            ids.insert(szId);
        }
        return ids;
    }

    // A windowsSettings value; "<none>" when the manifest has none.
    std::string Setting(const wchar_t* pszNamespace, const wchar_t* pszName) const
    {
        wchar_t szValue[256] = L"";
        SIZE_T nWritten = 0;
        if (!::QueryActCtxSettingsW(0, m_hCtx, pszNamespace, pszName, szValue, 256, &nWritten))
            return "<none>";
        std::string value;
        for (const wchar_t* p = szValue; *p; ++p)
            value += static_cast<char>(*p);
        return value;
    }

    // The encoded identities of the assemblies the program depends on (the program's own
    // manifest is not one of them).
    std::vector<std::string> Dependencies() const
    {
        std::vector<std::string> identities;
        std::vector<BYTE> detail(8192);  // the structure, then its texts
        SIZE_T nSize = 0;
        if (!::QueryActCtxW(0, m_hCtx, nullptr, ActivationContextDetailedInformation, detail.data(), detail.size(),
                            &nSize))
            return identities;
        const DWORD nAssemblies =
            reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data())->ulAssemblyCount;
        for (DWORD nIndex = 2; nIndex <= nAssemblies; ++nIndex) {
            std::vector<BYTE> buffer(8192);
            if (!::QueryActCtxW(0, m_hCtx, &nIndex, AssemblyDetailedInformationInActivationContext, buffer.data(),
                                buffer.size(), &nSize))
                continue;
            const auto* pInfo =
                reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
            std::string identity;
            for (const wchar_t* p = pInfo->lpAssemblyEncodedAssemblyIdentity; p && *p; ++p)
                identity += static_cast<char>(*p);
            identities.push_back(identity);
        }
        return identities;
    }

private:
    std::string m_exe;
    HANDLE m_hCtx = INVALID_HANDLE_VALUE;
};

// Windows 7, 8, 8.1 and 10 (which 11 shares).
const std::set<std::string> kSupportedSystems = {
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
    "1f676c76-80e1-4239-95bb-83d0f6d0da78",
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
};

}  // namespace

TEST(ApplicationManifest, BothProgramsRunAsInvokerOnTheSupportedSystems)
{
    for (const char* pszExe : {TELVAR_EXE, TELVAR_CONVERT_EXE}) {
        SCOPED_TRACE(pszExe);
        ProgramManifest manifest(pszExe);
        ASSERT_TRUE(manifest.Loaded()) << "no manifest the loader accepts, error " << ::GetLastError();
        EXPECT_EQ(manifest.RunLevel(), ACTCTX_RUN_LEVEL_AS_INVOKER);
        EXPECT_EQ(manifest.SupportedSystems(), kSupportedSystems);
    }
}

TEST(ApplicationManifest, TelvarIsDpiAwareAndUsesCommonControls6)
{
    ProgramManifest telvar(TELVAR_EXE);
    ASSERT_TRUE(telvar.Loaded()) << ::GetLastError();
    EXPECT_EQ(telvar.Setting(kSettings2016, L"dpiAwareness"), "PerMonitorV2, PerMonitor");
    // Read by systems before Windows 10 1607.
    EXPECT_EQ(telvar.Setting(kSettings2005, L"dpiAware"), "true/pm");
    std::vector<std::string> dependencies = telvar.Dependencies();
    ASSERT_EQ(dependencies.size(), 1u);
    // Resolved to the system's assembly, whose identity the loader reports: version 6.0.0.0
    // asked for, a 6.x the system's policy redirects it to.
    EXPECT_EQ(dependencies[0].rfind("Microsoft.Windows.Common-Controls,", 0), 0u) << dependencies[0];
    EXPECT_NE(dependencies[0].find("version=\"6."), std::string::npos) << dependencies[0];

    // The command-line tool shows no window: nothing of this in its manifest.
    ProgramManifest convert(TELVAR_CONVERT_EXE);
    ASSERT_TRUE(convert.Loaded()) << ::GetLastError();
    EXPECT_EQ(convert.Setting(kSettings2016, L"dpiAwareness"), "<none>");
    EXPECT_EQ(convert.Setting(kSettings2005, L"dpiAware"), "<none>");
    EXPECT_TRUE(convert.Dependencies().empty());
}
