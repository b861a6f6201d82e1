// Compiled (never run) against quorvel-desktop.d.ts by the test suite: a declaration that
// drifts from what the page API really does fails here.
export {};

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
function expectType<T extends true>(): T | undefined {
  return undefined;
}
type Desk = QuorvelDesktop;
type Returns<K extends keyof Desk> = Desk[K] extends (...args: never[]) => infer R ? R : never;
type Takes<K extends keyof Desk> = Desk[K] extends (...args: infer P) => unknown ? P : never;

// Every member, and nothing else.
expectType<Equal<keyof Desk, 'available' | 'pickFile' | 'pickDirectory' | 'writeFile' | 'readFile' | 'fileExists' |
  'getWorkspaceRoot' | 'readWorkspaceSession' | 'setWorkspaceRoot' | 'persistWorkspaceSession' | 'openExternalUrl'>>();
expectType<Equal<Desk['available'], true>>();

// What each call resolves with.
expectType<Equal<Returns<'pickFile'>, Promise<QuorvelDesktopPickedFile | null>>>();
expectType<Equal<Returns<'pickDirectory'>, Promise<string | null>>>();
expectType<Equal<Returns<'writeFile'>, Promise<void>>>();
expectType<Equal<Returns<'readFile'>, Promise<string | undefined>>>();
expectType<Equal<Returns<'fileExists'>, Promise<boolean>>>();
expectType<Equal<Returns<'getWorkspaceRoot'>, Promise<string | undefined>>>();
expectType<Equal<Returns<'readWorkspaceSession'>, Promise<QuorvelDesktopWorkspaceSession | undefined>>>();
expectType<Equal<Returns<'setWorkspaceRoot'>, Promise<void>>>();
expectType<Equal<Returns<'persistWorkspaceSession'>, Promise<void>>>();
expectType<Equal<Returns<'openExternalUrl'>, Promise<void>>>();
expectType<Equal<QuorvelDesktopPickedFile, { name: string; mime: string; base64: string }>>();

// What each call takes.
expectType<Equal<Takes<'pickFile'>, [opts?: { accept?: string | null }]>>();
expectType<Equal<Takes<'pickDirectory'>, []>>();
expectType<Equal<Takes<'writeFile'>, [string, string]>>();
expectType<Equal<Takes<'readFile'>, [string]>>();
expectType<Equal<Takes<'fileExists'>, [string]>>();
expectType<Equal<Takes<'getWorkspaceRoot'>, []>>();
expectType<Equal<Takes<'readWorkspaceSession'>, []>>();
expectType<Equal<Takes<'setWorkspaceRoot'>, [string]>>();
expectType<Equal<Takes<'persistWorkspaceSession'>, [QuorvelDesktopWorkspaceSession | null]>>();
expectType<Equal<Takes<'openExternalUrl'>, [string]>>();

// The error codes of each call.
type Missing = 'quorvel_desktop_bridge_missing';
expectType<Equal<QuorvelDesktopErrorCode<'pickFile'>, Missing | `file_picker_platform_${string}` |
  'file_picker_failed' | 'file_too_large_for_desktop_shell_8mb'>>();
expectType<Equal<QuorvelDesktopErrorCode<'pickDirectory'>, Missing | `directory_picker_platform_${string}` |
  'directory_picker_failed'>>();
expectType<Equal<QuorvelDesktopErrorCode<'writeFile'>, Missing | 'invalid_write_payload' | 'invalid_root_path' |
  'workspace_root_missing' | `write_failed:${string}`>>();
expectType<Equal<QuorvelDesktopErrorCode<'readFile'>, Missing | 'invalid_read_payload' | 'workspace_root_missing' |
  'read_failed'>>();
expectType<Equal<QuorvelDesktopErrorCode<'fileExists'>, Missing | 'invalid_exists_payload'>>();
expectType<Equal<QuorvelDesktopErrorCode<'getWorkspaceRoot'>, Missing>>();
expectType<Equal<QuorvelDesktopErrorCode<'readWorkspaceSession'>, Missing>>();
expectType<Equal<QuorvelDesktopErrorCode<'setWorkspaceRoot'>, Missing | 'invalid_root_path'>>();
expectType<Equal<QuorvelDesktopErrorCode<'persistWorkspaceSession'>, Missing | 'invalid_session_payload' |
  'invalid_root_path' | 'persist_session_failed'>>();
expectType<Equal<QuorvelDesktopErrorCode<'openExternalUrl'>, Missing | 'invalid_url' | 'launch_failed'>>();
expectType<Equal<keyof QuorvelDesktopErrorCodes, Exclude<keyof Desk, 'available'>>>();

// The ready event.
window.addEventListener('quorvel-desktop-ready', (event) => {
  expectType<Equal<typeof event, CustomEvent<null>>>();
});

// Code as a web developer writes it.
async function openNotes(): Promise<string> {
  const desk = window.quorvelDesktop;
  if (!desk) return 'not in the desktop shell';
  const root = (await desk.getWorkspaceRoot()) ?? (await desk.pickDirectory());
  if (root === null) return 'cancelled';
  try {
    const text = await desk.readFile('notes/a.md');
    if (text === undefined) await desk.writeFile('notes/a.md', '# Notes\n');
    await desk.persistWorkspaceSession({ root, open: ['notes/a.md'], cursor: { line: 1 } });
    const file = await desk.pickFile({ accept: 'image/*' });
    return file ? `${file.name} (${file.mime}, ${file.base64.length} chars)` : 'no file';
  } catch (e) {
    const code = (e as QuorvelDesktopError<'readFile' | 'writeFile'>).message;
    if (code === 'workspace_root_missing') return 'choose a folder first';
    return code.startsWith('write_failed:') ? 'could not save' : code;
  }
}
void openNotes;

// Misuse the declaration must refuse.
// @ts-expect-error: the API is absent outside the shell
void window.quorvelDesktop.readFile('a');
declare const desk: QuorvelDesktop;
// @ts-expect-error: a cancelled pick is null
const picked: string = await desk.pickDirectory();
// @ts-expect-error: a missing file is undefined
const text: string = await desk.readFile('a');
// @ts-expect-error: the session is an object or null
void desk.persistWorkspaceSession(3);
// @ts-expect-error: writeFile needs the content
void desk.writeFile('a');
// @ts-expect-error: the page cannot replace the API object
window.quorvelDesktop = desk;
// @ts-expect-error: not an error code of readFile
const wrong: QuorvelDesktopErrorCode<'readFile'> = 'launch_failed';
void [picked, text, wrong];
