// A session manager for the tests, on libSM's manager side.  It listens on
// a local ICE socket, prints "address ADDRESS" first, then one line for
// each thing a client does; commands on standard input, one a line, ask
// the client (the last one to register) to act:
//   save-local              a save-yourself without shutdown or interaction
//   save-shutdown-any       a global save at shutdown, any interaction allowed
//   save-shutdown-errors    the same allowing only interaction for errors
//   die                     the die request
// Lines printed: "registered ID" (ID is "test-id-N", or the previous id
// offered), "prop NAME TYPE VALUE|VALUE...", "properties-set N",
// "interact-request", "interact-done CANCEL", "save-done SUCCESS",
// "closed".  It ends at the end of its input.
#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SmsConn client;
IceConn client_ice;
int next_id = 1;

void say(const std::string &line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

Status register_client(SmsConn conn, SmPointer, char *previous_id) {
  std::string id = previous_id ? previous_id : "test-id-" + std::to_string(next_id++);
  free(previous_id);
  client = conn;
  char *copy = static_cast<char *>(malloc(id.size() + 1));
  memcpy(copy, id.c_str(), id.size() + 1);
  SmsRegisterClientReply(conn, copy);
  say("registered " + id);
  return 1;
}

void interact_request(SmsConn conn, SmPointer, int) {
  say("interact-request");
  SmsInteract(conn);
}

void interact_done(SmsConn, SmPointer, Bool cancel) { say("interact-done " + std::to_string(cancel ? 1 : 0)); }

void save_yourself_request(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void save_yourself_phase2_request(SmsConn, SmPointer) {}
void save_yourself_done(SmsConn, SmPointer, Bool success) { say("save-done " + std::to_string(success ? 1 : 0)); }

void close_connection(SmsConn conn, SmPointer, int count, char **reasons) {
  SmFreeReasons(count, reasons);
  say("closed");
  if (conn == client) client = nullptr;
  IceConn ice = SmsGetIceConnection(conn);
  SmsCleanUp(conn);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
  if (ice == client_ice) client_ice = nullptr;
}

void set_properties(SmsConn, SmPointer, int count, SmProp **props) {
  for (int i = 0; i < count; i++) {
    std::string line = std::string("prop ") + props[i]->name + " " + props[i]->type + " ";
    for (int v = 0; v < props[i]->num_vals; v++) {
      if (v) line += "|";
      line.append(static_cast<char *>(props[i]->vals[v].value), size_t(props[i]->vals[v].length));
    }
    say(line);
    SmFreeProperty(props[i]);
  }
  free(props);
  say("properties-set " + std::to_string(count));
}

void delete_properties(SmsConn, SmPointer, int count, char **names) {
  for (int i = 0; i < count; i++) free(names[i]);
  free(names);
}

void get_properties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status new_client(SmsConn conn, SmPointer, unsigned long *mask, SmsCallbacks *cb, char **failure) {
  (void)conn;
  *failure = nullptr;
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  cb->register_client.callback = register_client;
  cb->interact_request.callback = interact_request;
  cb->interact_done.callback = interact_done;
  cb->save_yourself_request.callback = save_yourself_request;
  cb->save_yourself_phase2_request.callback = save_yourself_phase2_request;
  cb->save_yourself_done.callback = save_yourself_done;
  cb->close_connection.callback = close_connection;
  cb->set_properties.callback = set_properties;
  cb->delete_properties.callback = delete_properties;
  cb->get_properties.callback = get_properties;
  return 1;
}

// A client that goes away is reported by the main loop, not fatal.
void ignore_io_error(IceConn) {}

// Every local client is let in: the socket lives in the tests' own directory.
Bool accept_any_host(char *) { return True; }

void command(const std::string &line) {
  if (!client) {
    say("no-client");
  } else if (line == "save-local") {
    SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
  } else if (line == "save-shutdown-any") {
    SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
  } else if (line == "save-shutdown-errors") {
    SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleErrors, False);
  } else if (line == "die") {
    SmsDie(client);
  } else {
    say("unknown " + line);
  }
  if (client_ice) IceFlush(client_ice);
}

}  // namespace

int main() {
  char error[256];
  IceSetIOErrorHandler(ignore_io_error);
  if (!SmsInitialize("rerid-tests", "1", new_client, nullptr, accept_any_host, sizeof error, error)) {
    fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int n_listen = 0;
  IceListenObj *listen = nullptr;
  if (!IceListenForConnections(&n_listen, &listen, sizeof error, error)) {
    fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  // Only the local socket: no network transport is needed, nor wanted.
  std::vector<IceListenObj> local;
  for (int i = 0; i < n_listen; i++) {
    IceSetHostBasedAuthProc(listen[i], accept_any_host);
    char *id = IceGetListenConnectionString(listen[i]);
    if (strncmp(id, "local/", 6) == 0) local.push_back(listen[i]);
    free(id);
  }
  if (local.empty()) {
    fprintf(stderr, "no local ICE transport\n");
    return 1;
  }
  char *address = IceGetListenConnectionString(local[0]);
  say(std::string("address ") + address);
  free(address);

  std::string pending;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({0, POLLIN, 0});
    fds.push_back({IceGetListenConnectionNumber(local[0]), POLLIN, 0});
    if (client_ice) fds.push_back({IceConnectionNumber(client_ice), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, size_t(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        command(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
    if (fds[1].revents) {
      IceAcceptStatus status;
      IceConn conn = IceAcceptConnection(local[0], &status);
      if (conn) {
        IceConnectStatus cs;
        while ((cs = IceConnectionStatus(conn)) == IceConnectPending)
          if (IceProcessMessages(conn, nullptr, nullptr) != IceProcessMessagesSuccess) break;
        if (cs == IceConnectAccepted || IceConnectionStatus(conn) == IceConnectAccepted) client_ice = conn;
      }
    }
    if (fds.size() > 2 && fds[2].revents && client_ice) {
      IceConn conn = client_ice;
      IceProcessMessagesStatus s = IceProcessMessages(conn, nullptr, nullptr);
      if (s == IceProcessMessagesIOError) {
        say("closed");
        if (client) SmsCleanUp(client);
        client = nullptr;
        IceSetShutdownNegotiation(conn, False);
        IceCloseConnection(conn);
        client_ice = nullptr;
      } else if (s == IceProcessMessagesConnectionClosed) {
        client_ice = nullptr;
      }
    }
  }
  return 0;
}
