# HostSwitch for Intune (Win32 app) and Configuration Manager (application):
# the detection rule, a script. The PC counts as done when it uses the new
# server name: "HostSwitchCmd.exe audit NEWNAME" (in the folder where
# HostSwitch-install.cmd put the program) finds the name (exit code 1) in a
# place that the configuration changes (a row of its CSV with covered "yes").
# Put the new server name below. The script writes a line only when the PC
# uses the name, and always ends with 0, as both products expect.
$NewName = 'KVSERVER02'

$ProgramFolder = if ($env:ProgramW6432) { $env:ProgramW6432 } else { $env:ProgramFiles }
$HostSwitchFolder = Join-Path $ProgramFolder 'HostSwitch'
$Program = Join-Path $HostSwitchFolder 'HostSwitchCmd.exe'
# The CSV stays in that folder, which only administrators can change.
$Csv = Join-Path $HostSwitchFolder 'detect.csv'
if (Test-Path -LiteralPath $Program) {
    Push-Location -LiteralPath $HostSwitchFolder
    & $Program audit $NewName --csv $Csv | Out-Null
    $Code = $LASTEXITCODE
    Pop-Location
    if ($Code -eq 1 -and (Import-Csv -LiteralPath $Csv | Where-Object { $_.covered -eq 'yes' })) {
        Write-Output "HostSwitch: this PC uses $NewName"
    }
}
exit 0
