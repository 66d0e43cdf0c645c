# HostSwitch for Intune (Win32 app) and Configuration Manager (application):
# the detection rule, a script. The PC counts as done when it uses the new
# server name: "HostSwitchCmd.exe plan NEWNAME" in the folder where
# HostSwitch-install.cmd put the program ends with 3 (nothing to change).
# Put the new server name below. The script writes a line only when the PC
# uses the name, and always ends with 0, as both products expect.
$NewName = 'KVSERVER02'

$ProgramFolder = if ($env:ProgramW6432) { $env:ProgramW6432 } else { $env:ProgramFiles }
$HostSwitchFolder = Join-Path $ProgramFolder 'HostSwitch'
$Program = Join-Path $HostSwitchFolder 'HostSwitchCmd.exe'
if (Test-Path -LiteralPath $Program) {
    Push-Location -LiteralPath $HostSwitchFolder
    & $Program plan $NewName | Out-Null
    $Code = $LASTEXITCODE
    Pop-Location
    if ($Code -eq 3) { Write-Output "HostSwitch: this PC uses $NewName" }
}
exit 0
