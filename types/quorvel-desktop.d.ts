// Types for window.quorvelDesktop, the desktop API the quorvel shell installs in every page
// it shows. Add this file to a web project (tsconfig "files" or a triple-slash reference);
// it declares globals only and has no runtime part.
//
// The API exists only inside the desktop shell, so `window.quorvelDesktop` is optional: test
// for it (or wait for the "quorvel-desktop-ready" event) before using it.
//
// Every call returns a promise. A promise rejects with an `Error` whose `message` is one of
// the error codes listed for that call in `QuorvelDesktopErrorCodes`, except that a failure
// of the page-to-host channel itself rejects with whatever the channel threw.

/** A JSON value as the desktop host stores and returns it. */
type QuorvelDesktopJson =
  | string
  | number
  | boolean
  | null
  | QuorvelDesktopJson[]
  | { [key: string]: QuorvelDesktopJson };

/** The workspace session: any JSON object of the page's making. */
type QuorvelDesktopWorkspaceSession = { [key: string]: QuorvelDesktopJson };

/** A file the user picked, with its whole content. */
interface QuorvelDesktopPickedFile {
  /** The file's name with its extension, without folders. */
  name: string;
  /** Its media type; "application/octet-stream" when it could not be told. */
  mime: string;
  /** The whole content in standard Base64 (with "=" padding, no line breaks). */
  base64: string;
}

interface QuorvelDesktopPickFileOptions {
  /** Accepted types, as in an HTML file input. Sent to the host, which currently ignores it. */
  accept?: string | null;
}

/** No transport to the host: the page is not inside the shell, or the shell is broken. */
type QuorvelDesktopBridgeMissing = 'quorvel_desktop_bridge_missing';

/** The error codes each call can reject with (the `message` of the rejection's `Error`). */
interface QuorvelDesktopErrorCodes {
  pickFile:
    | QuorvelDesktopBridgeMissing
    | `file_picker_platform_${string}`
    | 'file_picker_failed'
    | 'file_too_large_for_desktop_shell_8mb';
  pickDirectory: QuorvelDesktopBridgeMissing | `directory_picker_platform_${string}` | 'directory_picker_failed';
  writeFile:
    | QuorvelDesktopBridgeMissing
    | 'invalid_write_payload'
    | 'invalid_root_path'
    | 'workspace_root_missing'
    | `write_failed:${string}`;
  readFile: QuorvelDesktopBridgeMissing | 'invalid_read_payload' | 'workspace_root_missing' | 'read_failed';
  fileExists: QuorvelDesktopBridgeMissing | 'invalid_exists_payload';
  getWorkspaceRoot: QuorvelDesktopBridgeMissing;
  readWorkspaceSession: QuorvelDesktopBridgeMissing;
  setWorkspaceRoot: QuorvelDesktopBridgeMissing | 'invalid_root_path';
  persistWorkspaceSession:
    | QuorvelDesktopBridgeMissing
    | 'invalid_session_payload'
    | 'invalid_root_path'
    | 'persist_session_failed';
  openExternalUrl: QuorvelDesktopBridgeMissing | 'invalid_url' | 'launch_failed';
}

/** The error codes of one call, or of every call when no name is given. */
type QuorvelDesktopErrorCode<Call extends keyof QuorvelDesktopErrorCodes = keyof QuorvelDesktopErrorCodes> =
  QuorvelDesktopErrorCodes[Call];

/** The `Error` a call rejects with when the host answers with an error code. */
interface QuorvelDesktopError<Call extends keyof QuorvelDesktopErrorCodes = keyof QuorvelDesktopErrorCodes>
  extends Error {
  message: QuorvelDesktopErrorCode<Call>;
}

interface QuorvelDesktop {
  /** Always true: the API is installed. */
  readonly available: true;
  /** Lets the user pick one document or image. Null when the user cancelled. */
  pickFile(opts?: QuorvelDesktopPickFileOptions): Promise<QuorvelDesktopPickedFile | null>;
  /** Lets the user choose a folder, which also becomes the workspace root. Null when cancelled. */
  pickDirectory(): Promise<string | null>;
  /** Writes a text file (UTF-8) under the workspace root, creating its folders. */
  writeFile(path: string, content: string): Promise<void>;
  /** Reads a text file under the workspace root; undefined when there is no such file. */
  readFile(path: string): Promise<string | undefined>;
  /** Whether a file exists under the workspace root; false also when no root is set. */
  fileExists(path: string): Promise<boolean>;
  /** The workspace root, or undefined when none is set. */
  getWorkspaceRoot(): Promise<string | undefined>;
  /** The session persisted in this run of the program, or undefined when none is held. */
  readWorkspaceSession(): Promise<QuorvelDesktopWorkspaceSession | undefined>;
  /** Sets the folder that relative paths are resolved against. */
  setWorkspaceRoot(rootPath: string): Promise<void>;
  /** Stores the session in the user's home folder, or clears it (and the root) with null. */
  persistWorkspaceSession(session: QuorvelDesktopWorkspaceSession | null): Promise<void>;
  /** Opens an address in the application the system has registered for it. */
  openExternalUrl(url: string): Promise<void>;
}

interface Window {
  /** The desktop API; present only inside the desktop shell. */
  readonly quorvelDesktop?: QuorvelDesktop;
}

interface WindowEventMap {
  /** Dispatched on window once per document, when `window.quorvelDesktop` has been installed. */
  'quorvel-desktop-ready': CustomEvent<null>;
}
