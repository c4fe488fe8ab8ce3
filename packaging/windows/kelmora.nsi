; The Kelmora installer. makensis -DVERSION=x.y.z -DARCH=win32|win64 -DSTAGE=dir -DOUTFILE=file
; STAGE holds kelmora.exe, kelmora-cli.exe, LICENSE.txt, README.txt and kelmora.ico.
; In Simplified Chinese or English, as the system's language is (Chinese where it is neither).
; The 32-bit and the 64-bit Kelmora install side by side: each has its own folder (Program Files
; (x86) and Program Files), its own uninstall entry (in the 32-bit and the 64-bit registry) and
; shortcuts whose names say which it is.
Unicode true
SetCompressor /SOLID lzma
!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!if "${ARCH}" == "win64"
  !define BITS 64
  !define DEFAULT_DIR "$PROGRAMFILES64\Kelmora"
!else
  !define BITS 32
  !define DEFAULT_DIR "$PROGRAMFILES\Kelmora"
!endif
InstallDir "${DEFAULT_DIR}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelmora"

Name "$(KelmoraTitle)"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
; The line above the buttons names the program, not the installer's maker.
BrandingText "$(KelmoraTitle)"

!define MUI_ICON "${STAGE}\kelmora.ico"
!define MUI_UNICON "${STAGE}\kelmora.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

Var StartMenuFolder

; What is installed is chosen before where, as in other Modern UI installers.
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_STARTMENUPAGE_DEFAULTFOLDER "Kelmora"
!define MUI_STARTMENUPAGE_REGISTRY_ROOT HKLM
!define MUI_STARTMENUPAGE_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_STARTMENUPAGE_REGISTRY_VALUENAME "StartMenuFolder"
!insertmacro MUI_PAGE_STARTMENU Kelmora $StartMenuFolder
; The progress page stays until the user goes on, so that its details can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kelmora.exe"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a system whose language is neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString KelmoraTitle ${LANG_SIMPCHINESE} "Kelmora ${VERSION} (${BITS} 位)"
LangString KelmoraTitle ${LANG_ENGLISH} "Kelmora ${VERSION} (${BITS}-bit)"
LangString KelmoraName ${LANG_SIMPCHINESE} "Kelmora (${BITS} 位)"
LangString KelmoraName ${LANG_ENGLISH} "Kelmora (${BITS}-bit)"
LangString UninstallName ${LANG_SIMPCHINESE} "卸载 Kelmora (${BITS} 位)"
LangString UninstallName ${LANG_ENGLISH} "Uninstall Kelmora (${BITS}-bit)"
LangString ProgramsSection ${LANG_SIMPCHINESE} "Kelmora 程序"
LangString ProgramsSection ${LANG_ENGLISH} "Kelmora's programs"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString Needs64 ${LANG_SIMPCHINESE} "这是 64 位的 Kelmora，本系统请用 32 位的安装程序。"
LangString Needs64 ${LANG_ENGLISH} "This is the 64-bit Kelmora; use the 32-bit installer on this system."
; Debian's SimpChinese.nlf has a blank after this string's closing quote, so that makensis keeps
; the quotes in the progress line: "创建文件夹: " C:\...
LangString ^CreateFolder ${LANG_SIMPCHINESE} "创建文件夹: "

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Kelmora"
VIAddVersionKey "CompanyName" "Kelmora developers"
VIAddVersionKey "FileDescription" "Kelmora ${VERSION} setup (${BITS}-bit)"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!macro ChooseView
  SetShellVarContext all
  !if "${ARCH}" == "win64"
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "$(Needs64)" /SD IDOK
      Abort
    ${EndIf}
    SetRegView 64
  !endif
!macroend

Function .onInit
  !insertmacro ChooseView
  ; An update goes where the same build went before, unless /D names a folder. This is read here,
  ; in the build's own registry view: InstallDirRegKey would read the 32-bit one in both builds.
  ${If} $INSTDIR == "${DEFAULT_DIR}"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro ChooseView
  ; The uninstaller speaks the language that the installer spoke.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Language"
  ${If} $0 != ""
    StrCpy $LANGUAGE $0
  ${EndIf}
FunctionEnd

; Records a shortcut in the uninstall entry, for the uninstaller to remove by its path: the names
; depend on the language, and the Start-menu folder on the user.
!macro Shortcut VALUE LINK
  CreateShortcut "${LINK}" "$INSTDIR\kelmora.exe" "" "$INSTDIR\kelmora.exe" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${VALUE}" "${LINK}"
!macroend

Section "$(ProgramsSection)" programs
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\kelmora.exe"
  File "${STAGE}\kelmora-cli.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "$(KelmoraName)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kelmora developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelmora.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Language" "$LANGUAGE"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  ; In KiB, as Windows shows it under "Programs and Features".
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  !insertmacro MUI_STARTMENU_WRITE_BEGIN Kelmora
    CreateDirectory "$SMPROGRAMS\$StartMenuFolder"
    !insertmacro Shortcut StartMenuShortcut "$SMPROGRAMS\$StartMenuFolder\$(KelmoraName).lnk"
    CreateShortcut "$SMPROGRAMS\$StartMenuFolder\$(UninstallName).lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallShortcut" "$SMPROGRAMS\$StartMenuFolder\$(UninstallName).lnk"
  !insertmacro MUI_STARTMENU_WRITE_END
SectionEnd

Section "$(DesktopSection)" desktop
  !insertmacro Shortcut DesktopShortcut "$DESKTOP\$(KelmoraName).lnk"
SectionEnd

; Removes the file that VALUE of the uninstall entry names.
!macro RemoveRecorded VALUE
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${VALUE}"
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}
!macroend

Section "Uninstall"
  !insertmacro RemoveRecorded StartMenuShortcut
  !insertmacro RemoveRecorded UninstallShortcut
  !insertmacro RemoveRecorded DesktopShortcut
  ; The folder goes only once it is empty: the other build's shortcuts may share it.
  ReadRegStr $StartMenuFolder HKLM "${UNINSTALL_KEY}" "StartMenuFolder"
  ${If} $StartMenuFolder != ""
    RMDir "$SMPROGRAMS\$StartMenuFolder"
  ${EndIf}
  Delete "$INSTDIR\kelmora.exe"
  Delete "$INSTDIR\kelmora-cli.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
