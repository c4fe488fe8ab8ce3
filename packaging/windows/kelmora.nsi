; The Kelmora installer. makensis -DVERSION=x.y.z -DARCH=win32|win64 -DSTAGE=dir -DOUTFILE=file
; STAGE holds kelmora.exe, kelmora-cli.exe, LICENSE.txt, README.txt and ic.ico.
Unicode true
SetCompressor /SOLID lzma
!include x64.nsh

Name "Kelmora ${VERSION}"
OutFile "${OUTFILE}"
Icon "${STAGE}\ic.ico"
UninstallIcon "${STAGE}\ic.ico"
RequestExecutionLevel admin
!if "${ARCH}" == "win64"
InstallDir "$PROGRAMFILES64\Kelmora"
!else
InstallDir "$PROGRAMFILES\Kelmora"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelmora"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Kelmora"
VIAddVersionKey "FileDescription" "Kelmora ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

LicenseData "${STAGE}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro ChooseView
  SetShellVarContext all
  !if "${ARCH}" == "win64"
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "This is the 64-bit Kelmora; use the 32-bit installer on this system."
      Abort
    ${EndIf}
    SetRegView 64
  !endif
!macroend

Function .onInit
  !insertmacro ChooseView
FunctionEnd

Function un.onInit
  !insertmacro ChooseView
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "${STAGE}\kelmora.exe"
  File "${STAGE}\kelmora-cli.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Kelmora"
  CreateShortcut "$SMPROGRAMS\Kelmora\Kelmora.lnk" "$INSTDIR\kelmora.exe" "" "$INSTDIR\kelmora.exe" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kelmora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kelmora developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelmora.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Kelmora\Kelmora.lnk"
  RMDir "$SMPROGRAMS\Kelmora"
  Delete "$INSTDIR\kelmora.exe"
  Delete "$INSTDIR\kelmora-cli.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
