import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';

/**
 * @typedef {{ id: string, content: import('react').ReactNode }} Dialog
 * @typedef {{ openDialog(dialog: Dialog): void, closeDialog(id: string): void }} DialogApi
 */
const DialogContext = createContext(/** @type {DialogApi | null} */ (null));
// Called only below the provider.
export const useDialog = () => /** @type {DialogApi} */ (useContext(DialogContext));

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
/** @param {HTMLElement} node */
const focusables = (node) => /** @type {HTMLElement[]} */ ([...node.querySelectorAll(FOCUSABLE)]).filter((n) => n.getClientRects().length > 0);

// One open dialog as a desktop user expects it: it takes the focus when it opens, Tab and
// Shift+Tab go round its own controls, Escape closes it, and the focus goes back where it was.
/** @param {{ dialog: Dialog, top: boolean, onClose: DialogApi['closeDialog'] }} props */
function ModalFrame({ dialog, top, onClose }) {
  const box = useRef(/** @type {HTMLDivElement | null} */ (null));
  // The box is there while the frame is mounted, when its effects and listeners run.
  const boxNode = () => /** @type {HTMLDivElement} */ (box.current);
  useEffect(() => {
    const opener = /** @type {HTMLElement | null} */ (document.activeElement);
    const node = boxNode();
    (focusables(node)[0] ?? node).focus();
    return () => { if (opener?.isConnected) opener.focus(); };
  }, []);
  // On the document, so that a click on the backdrop (which leaves the focus on the body)
  // does not let Tab reach the page behind.
  useEffect(() => {
    if (!top) return undefined;
    const onKeyDown = (/** @type {KeyboardEvent} */ event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose(dialog.id);
        return;
      }
      if (event.key !== 'Tab') return;
      event.preventDefault();
      const list = focusables(boxNode());
      if (list.length === 0) return;
      const at = list.indexOf(/** @type {HTMLElement} */ (document.activeElement));
      const next = event.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : (at < 0 || at === list.length - 1 ? 0 : at + 1);
      list[next].focus();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [top, dialog.id, onClose]);
  return (
    <div className="modal modal-open" role="dialog" aria-modal="true" data-dialog={dialog.id} inert={!top}>
      <div ref={box} className="modal-box p-0" tabIndex={-1}>{dialog.content}</div>
    </div>
  );
}

// An ordered stack of open dialogs; the same id may be open twice, closing removes all of them.
// Only the last one takes input: the page and the dialogs below it are inert meanwhile.
/** @param {{ children: import('react').ReactNode }} props */
export function DialogProvider({ children }) {
  const [dialogs, setDialogs] = useState(/** @type {(Dialog & { open: boolean, key: number })[]} */ ([]));
  const serial = useRef(0);
  const openDialog = useCallback((/** @type {Dialog} */ dialog) => {
    serial.current += 1;
    const key = serial.current;
    setDialogs((list) => [...list, { ...dialog, open: true, key }]);
  }, []);
  const closeDialog = useCallback((/** @type {string} */ id) => setDialogs((list) => list.filter((d) => d.id !== id)), []);
  const value = useMemo(() => ({ openDialog, closeDialog }), [openDialog, closeDialog]);
  return (
    <DialogContext.Provider value={value}>
      <div className="contents" inert={dialogs.length > 0} data-testid="page-behind-dialogs">{children}</div>
      {dialogs.map((dialog, index) => (
        <ModalFrame key={dialog.key} dialog={dialog} top={index === dialogs.length - 1} onClose={closeDialog} />
      ))}
    </DialogContext.Provider>
  );
}
