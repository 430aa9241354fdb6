import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { CheckCircleIcon } from '../library/icons.jsx';
import { useDialog } from './dialog.jsx';

/** @typedef {{ id: string, title: string, subtitle?: string, confirm: string, onConfirm(): void }} Confirmation */
/** @param {Confirmation} props */
export function ConfirmDialog({ id, title, subtitle, confirm, onConfirm }) {
  const { t } = useTranslation();
  const { closeDialog } = useDialog();
  return (
    <div className="flex flex-col items-center gap-3 p-6 text-center">
      <CheckCircleIcon size={40} className="text-primary" />
      <p className="font-bold">{t(title)}</p>
      {subtitle && <p className="text-sm opacity-70">{t(subtitle)}</p>}
      <div className="mt-2 flex gap-2">
        <button type="button" className="btn" onClick={() => closeDialog(id)}>{t('NO')}</button>
        <button type="button" className="btn border-0 text-white" style={{ background: '#FF5630' }}
          onClick={() => { onConfirm(); closeDialog(id); }}>
          {t(confirm)}
        </button>
      </div>
    </div>
  );
}

// Opens a confirmation under the id through the dialog stack.
export function useConfirm() {
  const { openDialog } = useDialog();
  return useCallback((/** @type {Confirmation} */ props) => openDialog({ id: props.id, content: <ConfirmDialog {...props} /> }), [openDialog]);
}
