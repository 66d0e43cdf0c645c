// "RESTARTSVC": stops a service of the suite and starts it again, so that it
// reads the new server name.
#include "engine/Command.h"
#include "engine/ReportWords.h"
#include "support/ProductRegistry.h"
#include "support/TarnLog.h"
#include "targets/ServiceControl.h"

DWORD CCommand::RestartService(CStringArray& fields) {
  LOG_INFO("サービスの再起動開始");
  if (!HasFields(fields, 2, "RESTARTSVC")) return kBadCommand;
  const CString& name = fields[1];
  ReportTarget(name);
  if (name.empty()) {
    LOG_ERROR("コマンド不正 サービス名なし(RESTARTSVC)");
    return kBadCommand;
  }

  // On the server the services need a restart only when it takes its own
  // computer name as the new server name.
  CKorvaniRegStrR serverDir("BaseSrv", "InstallPath");
  if (serverDir.Value()[0] != '\0' && !m_nameEqualsComputer) {
    LOG_INFO("コンピュータ名が変更されていないため、再起動なし Name:%s", name.c_str());
    return kNothingToChange;
  }

  ServiceControl service(m_services, name.c_str());
  DWORD rc = service.QueryState();
  if (rc == ERROR_SERVICE_DOES_NOT_EXIST) {
    LOG_INFO("サービスが存在しないため、再起動なし Name:%s", name.c_str());
    return kNothingToChange;
  }
  if (rc != 0) {
    LOG_INFO("サービス状態取得失敗 0x%08X Name:%s", static_cast<unsigned>(rc), name.c_str());
    return rc;
  }
  ReportNext(words::kRestartValue);
  if (PlanOnly()) return kResultOk;
  if (DWORD rc = NoteStep(kNoteServiceStop, name)) return rc;
  if (!service.StopAndWait()) {
    LOG_ERROR("サービスの停止失敗 Name:%s", name.c_str());
    return kServiceFailed;
  }
  if (!service.StartAndWait()) {
    LOG_ERROR("サービスの開始失敗 Name:%s", name.c_str());
    return kServiceFailed;
  }
  NoteStep(kNoteServiceStarted, name);
  return kResultOk;
}
