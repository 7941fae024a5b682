; Corvel's Windows installer. scripts/package passes VERSION, the folder
; scripts/build-windows zips (ARTEFACTS), the manual (MANUAL), the
; licence texts (LICENCE, NOTICES) and OUTFILE.
;
; It installs the VST3 where hosts look for it, the Standalone with a
; Start-menu entry, and the manual where the settings menu's "Open Manual..."
; looks; the uninstaller removes exactly those files. /S installs and
; uninstalls silently.

; A 64-bit installer: Corvel is 64-bit only, and a 64-bit Wine runs it
; without a 32-bit Windows layer.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

Name "Corvel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quenmark\Corvel"
RequestExecutionLevel admin
BrandingText "Quenmark Corvel ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Corvel"
VIAddVersionKey "CompanyName" "Quenmark"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Corvel installer"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 3"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvel"
!define MANUALS "$PROGRAMFILES64\Quenmark\Manuals"

!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Corvel"
    SetShellVarContext all

    SetOutPath "$COMMONFILES64\VST3\Corvel.vst3\Contents\x86_64-win"
    File "${ARTEFACTS}\Corvel.vst3\Contents\x86_64-win\Corvel.vst3"

    SetOutPath "$INSTDIR"
    File "${ARTEFACTS}\Corvel.exe"
    File /oname=LICENSE.txt "${LICENCE}"
    File /oname=THIRD-PARTY-NOTICES.txt "${NOTICES}"

    SetOutPath "${MANUALS}"
    File "${MANUAL}"

    CreateShortCut "$SMPROGRAMS\Corvel.lnk" "$INSTDIR\Corvel.exe"

    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Corvel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quenmark"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Corvel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all

    ; Only what the installer wrote; folders only once they are empty.
    Delete "$COMMONFILES64\VST3\Corvel.vst3\Contents\x86_64-win\Corvel.vst3"
    RMDir "$COMMONFILES64\VST3\Corvel.vst3\Contents\x86_64-win"
    RMDir "$COMMONFILES64\VST3\Corvel.vst3\Contents"
    RMDir "$COMMONFILES64\VST3\Corvel.vst3"

    Delete "${MANUALS}\Corvel.pdf"
    RMDir "${MANUALS}"

    Delete "$SMPROGRAMS\Corvel.lnk"
    Delete "$INSTDIR\Corvel.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Quenmark"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
