// DOM classes for the fake windows the bootstrap script runs in. Node only has a global
// CustomEvent from version 19 on; Event is there from 15, so Debian 12's Node 18 runs the
// page-side tests with this one.
export class PageCustomEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    this.detail = init.detail ?? null;
  }
}
