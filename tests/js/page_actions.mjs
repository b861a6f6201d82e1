// The page API's one list of calls (src/bridge/page_actions.json), for the page-side tests.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// A file of the repository, by its path from the top.
export function repoFile(relative) {
  return fileURLToPath(new URL(`../../${relative}`, import.meta.url));
}

export const PAGE_CALLS = JSON.parse(readFileSync(repoFile('src/bridge/page_actions.json'), 'utf8')).calls;

// window.quorvelDesktop's members in the order the page script installs them.
export const API_MEMBERS = ['available', ...PAGE_CALLS.map((call) => call.member)];
